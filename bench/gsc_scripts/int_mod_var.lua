-- Remainders and quotients by divisors that vary: each number's divisors below a bound counted, the other
-- remainders summed, and a power taken modulo a number that changes with it.
local n = 2000 * tonumber(arg[1] or 1)
local divisors = 0
local rest = 0
local powers = 0
for i = 1, n do
  for j = 2, 39 do
    local r = i % j
    if r == 0 then
      divisors = divisors + 1
    else
      rest = rest + r * j
    end
  end
  if rest > 1000000 then rest = rest - 1000000 end
  local m = i % 1000 + 2
  local base = i % m
  local p = 1
  for e = 0, 11 do
    p = p * base % m
  end
  powers = math.fmod(powers + p - math.floor(i / m), 1000003)
end
print(divisors .. " " .. rest .. " " .. powers)
