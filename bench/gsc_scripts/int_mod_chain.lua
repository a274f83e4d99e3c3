-- Bare remainder chains: a running sum and a congruential generator, each step's sum or product taken
-- modulo a prime, so every step waits on the remainder of the one before with nothing else in the loop.
local n = 100000 * tonumber(arg[1] or 1)
local s = 0
local x = 1
for i = 0, n - 1 do
  s = (s + i) % 1000003
  x = x * 1103 % 1000003
end
print(s .. " " .. x)
