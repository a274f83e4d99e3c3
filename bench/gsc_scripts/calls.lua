-- Recursive calls.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local rounds = tonumber(arg[1] or 1)
local total = 0
for r = 0, rounds - 1 do total = total + fib(24) end
print(total)
