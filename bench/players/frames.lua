-- Loaded into mpv by players.py: counts the pictures mpv shows and prints the count on stderr
-- when mpv ends, as "players-frames: SHOWN DROPPED". mpv sets its playback time from each
-- picture it shows, so every new time it reports is one more picture shown. mpv merges changes
-- that come faster than this script runs, so with pictures closer together than that the count
-- can only be low; the last picture's time is read when the file is unloaded.
local seen = {}
local shown = 0
local function count(value)
    if value ~= nil and not seen[value] then
        seen[value] = true
        shown = shown + 1
    end
end
mp.observe_property("time-pos", "native", function(_, value) count(value) end)
-- The file is still loaded here: the time of the last picture, if not seen yet.
mp.add_hook("on_unload", 50, function() count(mp.get_property_native("time-pos")) end)
mp.register_event("shutdown", function()
    local dropped = mp.get_property_number("frame-drop-count", 0)
    io.stderr:write(string.format("players-frames: %d %d\n", shown, dropped))
end)
