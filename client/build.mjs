// Builds the browser client into dist/: the page, its script and the meshing
// worker, bundled by esbuild from src/ (three.js and fzstd come from
// node_modules, installed by `npm ci` from package-lock.json).
import * as esbuild from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const dist = path.join(here, 'dist');
fs.rmSync(dist, { recursive: true, force: true });
fs.mkdirSync(dist, { recursive: true });

await esbuild.build({
  entryPoints: { app: path.join(here, 'src/main.js'), mesh_worker: path.join(here, 'src/mesh_worker.js') },
  bundle: true,
  format: 'esm',
  target: 'es2022',
  minify: true,
  sourcemap: true,
  outdir: dist,
  logLevel: 'warning',
});

for (const f of fs.readdirSync(path.join(here, 'public'))) fs.copyFileSync(path.join(here, 'public', f), path.join(dist, f));

// Tile images an operator supplies (textures/NAME.png) replace the generated
// ones; the client learns which exist from textures/index.json.
const texDir = path.join(here, 'textures');
fs.mkdirSync(path.join(dist, 'textures'), { recursive: true });
const pngs = fs.existsSync(texDir) ? fs.readdirSync(texDir).filter((f) => f.endsWith('.png')) : [];
for (const f of pngs) fs.copyFileSync(path.join(texDir, f), path.join(dist, 'textures', f));
fs.writeFileSync(path.join(dist, 'textures', 'index.json'), JSON.stringify(pngs));
console.log(`client built in ${path.relative(process.cwd(), dist) || '.'} (${pngs.length} supplied tile images)`);
