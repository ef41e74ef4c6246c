-- Runs the Lua program named by the first argument and writes its processor
-- time in milliseconds to standard error.
local start = os.clock()
dofile(arg[1])
io.stderr:write(string.format("%.3f", (os.clock() - start) * 1000))
