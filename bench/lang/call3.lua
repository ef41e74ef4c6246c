-- a loop calling a function of three arguments, 3,000,000 calls
local function step3(a, b, c)
  return a + b - c + 1
end
local total = 0
for i = 1, 3000000 do
  total = step3(total, i, i)
end
print(total)
