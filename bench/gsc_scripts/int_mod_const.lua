-- Remainders by constants that are not powers of two: a congruential generator, a checksum kept below a
-- prime and a count of one residue class.
local n = 100000 * tonumber(arg[1] or 1)
local x = 1
local check = 0
local threes = 0
for i = 0, n - 1 do
  x = (x * 1103 + 12345) % 1000003
  check = (check * 31 + x % 1009) % 65521
  if x % 3 == 1 then threes = threes + 1 end
end
print(check .. " " .. threes .. " " .. x)
