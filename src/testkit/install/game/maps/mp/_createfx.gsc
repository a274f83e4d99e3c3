// The entries of a map's createfx file: placed effects and loop sounds, each a struct of values (v), kept in
// level.createFXent.
createEffect(type)
{
	ent = spawnstruct();
	if (!isdefined(level.createFXent))
		level.createFXent = [];
	level.createFXent[level.createFXent.size] = ent;
	ent.v = [];
	ent.v["type"] = type;
	return ent;
}

createLoopSound()
{
	return createEffect("soundfx");
}
