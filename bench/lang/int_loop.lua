-- integer loop: arithmetic and a comparison
local s = 0
for i = 1, 20000000 do
  s = s + i * 3
  if s > 1000000 then s = s - 1000000 end
end
print(s)
