-- integer loop: arithmetic and a comparison
local s = 0
for r = 1, 20000 do
  for i = 1, 1000 do
    s = s + i * 3
    if s > 1000000 then s = s - 1000000 end
  end
end
print(s)
