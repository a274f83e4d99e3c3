-- One notify a frame that many threads wait for, each taking the notify's value.
local level = { heard = 0 }
local frames = 10 * tonumber(arg[1] or 1)
local listeners = {}

local function listener()
  while true do
    listeners[#listeners + 1] = coroutine.running()
    local n = coroutine.yield()
    if n == nil then return end
    level.heard = level.heard + n
  end
end

local function notify(n)
  local woken = listeners
  listeners = {}
  for i = 1, #woken do coroutine.resume(woken[i], n) end
end

for i = 1, 2000 do coroutine.resume(coroutine.create(listener)) end
for f = 0, frames - 1 do notify(1) end
notify(nil)
print(level.heard)
