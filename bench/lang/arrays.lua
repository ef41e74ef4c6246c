-- array fill and sum
local a = {}
local s = 0
for r = 1, 50 do
  for i = 0, 100000 do
    a[i] = i + r
  end
  for i = 0, 100000 do
    s = s + a[i]
  end
end
print(s)
