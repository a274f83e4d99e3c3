-- Field reads and writes of a struct and of an entity in a loop.
local n = 300000 * tonumber(arg[1] or 1)
local s = {}
s.x = 0
s.y = 1
s.hits = 0
local e = {}
e.health = 100
for i = 0, n - 1 do
  s.x = s.x + s.y
  s.hits = s.hits + 1
  e.health = e.health - 1
  if e.health < 0 then e.health = 100 end
end
print(s.x .. " " .. s.hits .. " " .. e.health)
