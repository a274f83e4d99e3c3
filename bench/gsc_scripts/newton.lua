-- Square roots by Newton's method, iterated until the change is below a tolerance, and summed.
local n = 20000 * tonumber(arg[1] or 1)
local tolerance = 0.0001
local sum = 0.0
local iterations = 0
for i = 1, n do
  local x = i * 0.25
  local r = x
  local change = x
  while change > tolerance do
    local nxt = (r + x / r) * 0.5
    change = r - nxt
    r = nxt
    iterations = iterations + 1
  end
  sum = sum + r
end
print(iterations .. " " .. math.floor(sum))
