-- Collatz sequences: the steps each start takes to reach 1, summed, and the longest.
local n = 3000 * tonumber(arg[1] or 1)
local total = 0
local longest = 0
for start = 1, n do
  local x = start
  local steps = 0
  while x ~= 1 do
    if x % 2 == 0 then
      x = math.floor(x / 2)
    else
      x = 3 * x + 1
    end
    steps = steps + 1
  end
  total = total + steps
  if steps > longest then longest = steps end
end
print(total .. " " .. longest)
