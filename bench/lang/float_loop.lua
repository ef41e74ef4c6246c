-- float loop
local x = 0.0
local y = 1.0
for i = 1, 10000000 do
  x = x * 0.5 + y
  y = y + 0.25
  if y > 100.0 then y = 1.0 end
end
print(x)
