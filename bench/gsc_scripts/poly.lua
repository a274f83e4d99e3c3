-- A cubic evaluated by Horner's rule along a range, and the values summed.
local n = 200000 * tonumber(arg[1] or 1)
local sum = 0.0
for i = 0, n - 1 do
  local x = i * 0.0001
  local y = ((2.5 * x - 1.25) * x + 0.5) * x - 3.0
  sum = sum + y
  if sum > 1000000.0 then sum = sum - 1000000.0 end
end
print(math.floor(sum))
