-- Strings built from numbers and pieces, measured and dropped.
local n = 100000 * tonumber(arg[1] or 1)
local count = 0
local line = ""
for i = 0, n - 1 do
  local s = "item" .. i .. "_" .. i % 10
  count = count + #s
  line = line .. "x" .. i % 10
  if #line > 200 then
    count = count + #line
    line = ""
  end
end
print(count)
