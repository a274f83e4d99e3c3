-- Integer arithmetic with + - * / % and comparisons in a counted loop.
local n = 1000000 * tonumber(arg[1] or 1)
local acc = 0
local big = 0
for i = 1, n - 1 do
  acc = acc + i % 7 * 3 - 1
  if i % 3 == 0 and i / 4 > 1000 then big = big + 1 end
  if acc > 100000 then acc = acc - 100000 end
end
print(acc .. " " .. big)
