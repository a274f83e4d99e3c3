-- Texts joined from words and numbers in a loop, measured and started again.
local n = 60000 * tonumber(arg[1] or 1)
local total = 0
local text = ""
for i = 0, n - 1 do
  text = text .. "p" .. i % 100 .. ":" .. (i * 3) % 17 .. ";"
  if #text > 120 then
    total = total + #text
    text = "row " .. i
  end
end
print(total .. " " .. text)
