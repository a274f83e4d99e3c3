-- Float arithmetic in a loop: a damped recurrence and a running sum.
local n = 500000 * tonumber(arg[1] or 1)
local x = 0.5
local v = 0.0
for i = 0, n - 1 do
  x = x * 1.0001 + 0.25
  if x > 100.0 then x = x - 99.5 end
  v = v + x * 0.5 - x / 3.0
  if v > 1000.0 then v = v - 1000.0 end
end
print(math.floor(v))
