// The WGSL oracle: compiles every .wgsl file of the given folders (or the given files) with Dawn's WGSL
// compiler, through npm's webgpu package on Dawn's null back end, and reports each compilation error with
// its file and line. Exit 0 when every module compiles, 1 when any does not or none was given, 2 when the
// package cannot make a device.
//
//   node scripts/wgsl-oracle/check.mjs build/test/src/sm3/wgsl
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { create, globals } from 'webgpu';

Object.assign(globalThis, globals);

function wgslFiles(paths) {
  const files = [];
  for (const path of paths) {
    if (statSync(path).isDirectory()) {
      for (const name of readdirSync(path).sort()) {
        if (name.endsWith('.wgsl')) files.push(join(path, name));
      }
    } else {
      files.push(path);
    }
  }
  return files;
}

async function main() {
  const files = wgslFiles(process.argv.slice(2));
  if (files.length === 0) {
    console.error('wgsl-oracle: no WGSL files to check');
    return 1;
  }
  const gpu = create(['backend=null']);
  const adapter = await gpu.requestAdapter();
  const device = adapter && (await adapter.requestDevice());
  if (!device) {
    console.error('wgsl-oracle: no device on the null back end');
    return 2;
  }
  let failed = 0;
  for (const file of files) {
    const code = readFileSync(file, 'utf8');
    // Module creation reports through the validation error scope; the compilation info has each message
    // with its place.
    device.pushErrorScope('validation');
    const module = device.createShaderModule({ code, label: file });
    const info = await module.getCompilationInfo();
    const error = await device.popErrorScope();
    const errors = info.messages.filter((m) => m.type === 'error');
    if (errors.length === 0 && !error) continue;
    failed += 1;
    console.log(`${file}: not valid WGSL`);
    for (const m of errors) console.log(`  ${m.lineNum}:${m.linePos}: ${m.message}`);
    if (errors.length === 0) console.log(`  ${error.message}`);
  }
  device.destroy();
  console.log(`wgsl-oracle: ${files.length - failed} of ${files.length} modules compile`);
  return failed === 0 ? 0 : 1;
}

// Dawn keeps the process alive after the device is gone; leave with the result.
process.exit(await main());
