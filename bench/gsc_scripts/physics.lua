-- A ball dropped under gravity, bouncing with loss, stepped at a fixed rate.
local steps = 300000 * tonumber(arg[1] or 1)
local y = 10.0
local vy = 0.0
local dt = 0.016
local bounces = 0
for s = 0, steps - 1 do
  vy = vy - 9.8 * dt
  y = y + vy * dt
  if y < 0.0 then
    y = 0.0 - y
    vy = 0.0 - vy * 0.8
    bounces = bounces + 1
    if vy < 0.5 then vy = 12.0 end
  end
end
print(bounces .. " " .. math.floor(y * 100))
