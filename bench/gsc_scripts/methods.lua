-- Calls as methods on self and two functions that call each other.
local is_odd
local function is_even(n)
  if n == 0 then return 1 end
  return is_odd(n - 1)
end
is_odd = function(n)
  if n == 0 then return 0 end
  return is_even(n - 1)
end

-- Adds a step to the counter's total and gives the new total.
local function step(self, amount)
  self.total = self.total + amount
  return self.total
end

local rounds = 20000 * tonumber(arg[1] or 1)
local c = {}
c.total = 0
local evens = 0
local last = 0
for r = 0, rounds - 1 do
  evens = evens + is_even(r % 25)
  last = step(c, r % 7)
end
print(evens .. " " .. last)
