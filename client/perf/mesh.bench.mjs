// Meshing one 16³ block of generated terrain (hills of stone under dirt and
// grass, some water, trees' leaves and plants) beside a plain loop over its
// 4,096 nodes that reads each neighbour once: the ratio is what counts
// (docs/performance.md). Run: npm run bench.
import { meshBlock, neighbourLoop, DRAW } from '../src/mesher.js';

const defs = [
  { draw: DRAW.air },
  ...['stone', 'dirt', 'grass'].map(() => ({ draw: DRAW.normal, tiles: [[0, 0, 0.1, 0.1], [0.1, 0, 0.2, 0.1], [0.2, 0, 0.3, 0.1]] })),
  { draw: DRAW.liquid, tiles: [[0.3, 0, 0.4, 0.1]] },
  { draw: DRAW.allfaces, tiles: [[0.4, 0, 0.5, 0.1]] },
  { draw: DRAW.plant, tiles: [[0.5, 0, 0.6, 0.1]] },
];
const [AIR, STONE, DIRT, GRASS, WATER, LEAVES, PLANT] = [0, 1, 2, 3, 4, 5, 6];

function terrain(bx, bz) {
  const ids = new Uint16Array(4096), light = new Uint8Array(4096);
  for (let z = 0; z < 16; z++) for (let x = 0; x < 16; x++) {
    const wx = bx * 16 + x, wz = bz * 16 + z;
    const h = Math.floor(8 + 3 * Math.sin(wx * 0.3) + 2 * Math.cos(wz * 0.23));
    for (let y = 0; y < 16; y++) {
      const i = x + y * 16 + z * 256;
      if (y < h - 3) ids[i] = STONE;
      else if (y < h) ids[i] = DIRT;
      else if (y === h) ids[i] = GRASS;
      else if (y < 7) ids[i] = WATER;
      else if (y === h + 1 && (wx * 7 + wz * 3) % 11 === 0) ids[i] = PLANT;
      else if (y > h + 3 && y < h + 6 && (wx % 9 < 3) && (wz % 7 < 3)) ids[i] = LEAVES;
      light[i] = ids[i] === AIR ? 15 : 0;
    }
  }
  return { ids, light };
}

const block = terrain(0, 0);
const nb = [terrain(1, 0), terrain(-1, 0), null, null, terrain(0, 1), terrain(0, -1)];
const time = (fn, n) => {
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < n; i++) fn();
  return Number(process.hrtime.bigint() - t0) / n / 1e3;   // microseconds
};
// The machine is shared: the two are timed by turns in short batches and
// the medians compared, so that a change in load touches both alike.
const rounds = Number(process.env.ROUNDS || 300), batches = 15;
for (let i = 0; i < 30; i++) { meshBlock(defs, block, nb); neighbourLoop(defs, block, nb); }   // warm up
let sink = 0;
const loops = [], meshes = [];
for (let b = 0; b < batches; b++) {
  loops.push(time(() => { sink += neighbourLoop(defs, block, nb); }, Math.ceil(rounds * 10 / batches)));
  meshes.push(time(() => { sink += meshBlock(defs, block, nb).opaque.idx.length; }, Math.ceil(rounds / batches)));
}
const median = (v) => v.slice().sort((x, y) => x - y)[v.length >> 1];
const loop = median(loops), mesh = median(meshes);
const quads = meshBlock(defs, block, nb);
console.log(JSON.stringify({
  mesh_us: +mesh.toFixed(1), neighbour_loop_us: +loop.toFixed(1), ratio: +(mesh / loop).toFixed(2),
  opaque_quads: quads.opaque.idx.length / 6, transparent_quads: quads.trans.idx.length / 6, sink: sink > 0,
}));
