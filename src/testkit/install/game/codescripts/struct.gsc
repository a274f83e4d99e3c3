// Script structs: plain objects the map's script_struct entities become at a map start.
initstructs()
{
	level.struct = [];
}

createstruct()
{
	struct = spawnstruct();
	level.struct[level.struct.size] = struct;
	return struct;
}
