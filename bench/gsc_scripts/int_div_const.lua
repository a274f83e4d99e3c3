-- Quotients by constants that are not powers of two: each number's digits in base 10 and in base 7 taken
-- off one by one and summed, and the number written back reversed. The quotients are of positive numbers,
-- whose floor is the script's truncation.
local rounds = tonumber(arg[1] or 1)
local sum10 = 0
local sum7 = 0
local mirrors = 0
for round = 0, rounds - 1 do
  for i = 1, 10000 do
    local x = i * 37 + round
    local reversed = 0
    while x > 0 do
      local d = x % 10
      sum10 = sum10 + d
      reversed = reversed * 10 + d
      x = math.floor(x / 10)
    end
    if reversed % 37 == 0 then mirrors = mirrors + 1 end
    local y = i + round
    while y > 0 do
      sum7 = sum7 + y % 7
      y = math.floor(y / 7)
    end
  end
end
print(sum10 .. " " .. sum7 .. " " .. mirrors)
