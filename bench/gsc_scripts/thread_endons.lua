-- Threads guarded by endons: each worker waits for its round's value, then wakes the guard it started and
-- starts another; every tenth frame a reset ends the guards that are waiting, and at the end every owner
-- dies. Each object keeps its waiters per event; an ended coroutine is dropped from every list it is in.
local level = { rounds = 0, waiters = {} }
local frames = 10 * tonumber(arg[1] or 1)
local ended = setmetatable({}, { __mode = "k" })  -- ended coroutines, dropped with them

local function wait_for(object, event, match)
  local list = object.waiters[event]
  if not list then list = {}; object.waiters[event] = list end
  list[#list + 1] = { co = coroutine.running(), match = match }
  return coroutine.yield()
end

local function endon(object, event)
  local list = object.waiters[event]
  if not list then list = {}; object.waiters[event] = list end
  list[#list + 1] = { co = coroutine.running(), ends = true }
end

local function notify(object, event, value)
  local list = object.waiters[event]
  if not list then return end
  object.waiters[event] = nil
  local kept = {}
  for i = 1, #list do
    local w = list[i]
    if not ended[w.co] and coroutine.status(w.co) ~= "dead" then
      if w.ends then
        ended[w.co] = true
      elseif w.match == nil or w.match == value then
        coroutine.resume(w.co, value)
      else
        kept[#kept + 1] = w
      end
    end
  end
  if #kept > 0 then
    local now = object.waiters[event] or {}
    for i = 1, #now do kept[#kept + 1] = now[i] end
    object.waiters[event] = kept
  end
end

local function guard(owner)
  endon(owner, "death")
  endon(level, "reset")
  wait_for(owner, "go")
end

local function worker(owner, k)
  endon(owner, "death")
  while true do
    coroutine.resume(coroutine.create(guard), owner)
    wait_for(level, "round", k % 4)
    notify(owner, "go")
    level.rounds = level.rounds + 1
  end
end

local owners = {}
for i = 0, 499 do
  owners[i] = { waiters = {} }
  coroutine.resume(coroutine.create(worker), owners[i], i)
end
for f = 0, frames - 1 do
  notify(level, "round", f % 4)
  if f % 10 == 9 then notify(level, "reset") end
end
for i = 0, 499 do notify(owners[i], "death") end
print(level.rounds)
