-- Greatest common divisors by Euclid's remainders.
local n = 20000 * tonumber(arg[1] or 1)
local total = 0
for i = 1, n - 1 do
  local a = i * 7 + 3
  local b = i % 97 + 12
  while b ~= 0 do
    local t = a % b
    a = b
    b = t
  end
  total = total + a
end
print(total)
