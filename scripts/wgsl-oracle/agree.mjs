// The oracle's agreement check: for every NAME.wgsl of the folder with a NAME.verdict beside it ("ok", or
// the "line:column message" of this system's front end), Dawn's WGSL compiler must accept the module when
// the verdict is "ok", and otherwise refuse it with its first error at the same line and column. Prints each
// disagreement; exit 0 when there is none, 1 otherwise (or when no case was found), 2 without a device.
//
//   node scripts/wgsl-oracle/agree.mjs build/test/src/render/wgsl/oracle
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { create, globals } from 'webgpu';

Object.assign(globalThis, globals);

async function main() {
  const folder = process.argv[2];
  const names = readdirSync(folder).filter((n) => n.endsWith('.wgsl') && existsSync(join(folder, n.replace(/\.wgsl$/, '.verdict')))).sort();
  if (names.length === 0) {
    console.error('wgsl-oracle: no cases with verdicts');
    return 1;
  }
  const gpu = create(['backend=null']);
  let device = null;
  let disagree = 0;
  let refused = 0;
  for (const [index, name] of names.entries()) {
    // Dawn keeps every module a device made; a fresh device every few hundred keeps it from running out.
    if (index % 300 === 0) {
      if (device) device.destroy();
      // An adapter gives one device.
      const adapter = await gpu.requestAdapter();
      device = adapter && (await adapter.requestDevice());
      if (!device) {
        console.error('wgsl-oracle: no device on the null back end');
        return 2;
      }
    }
    const code = readFileSync(join(folder, name), 'utf8');
    const ours = readFileSync(join(folder, name.replace(/\.wgsl$/, '.verdict')), 'utf8').trim();
    device.pushErrorScope('validation');
    const module = device.createShaderModule({ code, label: name });
    const info = await module.getCompilationInfo();
    await device.popErrorScope();
    const error = info.messages.find((m) => m.type === 'error');
    const dawn = error ? `${error.lineNum}:${error.linePos}: ${error.message.split('\n')[0]}` : 'ok';
    if (dawn !== 'ok') refused += 1;
    const place = (v) => (v === 'ok' ? 'ok' : v.split(' ')[0]);
    if (place(dawn) !== place(ours)) {
      disagree += 1;
      console.log(`${name}:\n  dawn: ${dawn}\n  ours: ${ours}`);
    }
  }
  device.destroy();
  console.log(`wgsl-oracle: ${names.length - disagree} of ${names.length} cases agree (${refused} refused by Dawn)`);
  return disagree === 0 ? 0 : 1;
}

process.exit(await main());
