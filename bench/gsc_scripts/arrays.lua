-- An array filled and summed, as large as the live-variable limit allows.
local rounds = 10 * tonumber(arg[1] or 1)
local total = 0
for round = 0, rounds - 1 do
  local a = {}
  for i = 0, 49999 do a[i] = i % 256 end
  for i = 0, #a do total = total + a[i] end
end
print(total)
