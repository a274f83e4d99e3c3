-- Many short-lived threads: each frame starts a batch of workers; a third of them wait a frame, and each
-- adds to a level field and ends. Coroutines stand for the threads and a list for the next frame's.
local level = { done = 0 }
local frames = 10 * tonumber(arg[1] or 1)
local next_frame = {}

local function wait_frame() next_frame[#next_frame + 1] = coroutine.running(); coroutine.yield() end

local function worker(n)
  if n % 3 == 0 then wait_frame() end
  level.done = level.done + n % 7
end

local function run_frame()
  local due = next_frame
  next_frame = {}
  for i = 1, #due do coroutine.resume(due[i]) end
end

for f = 0, frames - 1 do
  for i = 0, 999 do coroutine.resume(coroutine.create(worker), i) end
  run_frame()
end
run_frame()
run_frame()
print(level.done)
