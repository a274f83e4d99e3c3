-- Many threads: half wait a frame at a time, half wait for an event that the main thread notifies.
-- Coroutines stand for the threads and a small scheduler for the frames.
local level = { slept = 0, heard = 0 }
local frames = 10 * tonumber(arg[1] or 1)
local next_frame, listeners = {}, {}

local function wait_frame() next_frame[#next_frame + 1] = coroutine.running(); coroutine.yield() end

local function sleeper()
  for i = 0, frames - 1 do wait_frame() end
  level.slept = level.slept + 1
end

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

local function run_frame()
  local due = next_frame
  next_frame = {}
  for i = 1, #due do coroutine.resume(due[i]) end
end

for i = 1, 1000 do
  coroutine.resume(coroutine.create(sleeper))
  coroutine.resume(coroutine.create(listener))
end
for f = 0, frames - 1 do
  notify(1)
  run_frame()
end
notify(nil)
run_frame()
print(level.slept .. " " .. level.heard)
