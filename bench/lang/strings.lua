-- string building and slicing
local total = 0
local s = ""
for i = 1, 1000000 do
  s = s .. "ab"
  if #s > 200 then s = s:sub(-10) end
  local t = s:sub(1, 5) .. s:sub(3, 3) .. tostring(i)
  total = total + #t
end
print(total)
