// The instruction sets the skinning loops are built for. skin_surface takes the best one the processor
// runs; tests switch between them to hold every one to the same bytes. x86-64 builds only.
#pragma once

#if defined(__SSE2__)
namespace skin::detail {

enum class InstructionSet { Sse2, Avx, Avx2 };

bool runs_here(InstructionSet set);
// From now on skin_surface and skin_blended run the loops built for `set`, which must run here.
void use_instruction_set(InstructionSet set);

}  // namespace skin::detail
#endif
