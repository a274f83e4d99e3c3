-- An array of structs, each moved and bounced inside a box every step.
local steps = 400 * tonumber(arg[1] or 1)
local parts = {}
for i = 0, 199 do
  local p = {}
  p.x = i % 17
  p.y = i % 13
  p.dx = 1 + i % 3
  p.dy = 2 - i % 5
  p.hits = 0
  parts[i] = p
end
for s = 0, steps - 1 do
  for i = 0, #parts do
    local p = parts[i]
    p.x = p.x + p.dx
    p.y = p.y + p.dy
    if p.x < 0 or p.x > 100 then
      p.dx = 0 - p.dx
      p.hits = p.hits + 1
    end
    if p.y < 0 or p.y > 100 then
      p.dy = 0 - p.dy
      p.hits = p.hits + 1
    end
  end
end
local total = 0
for i = 0, #parts do total = total + parts[i].hits + parts[i].x end
print(total)
