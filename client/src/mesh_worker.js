// The meshing worker: the page sends the node definitions once ("defs") and
// then blocks to mesh; each answer carries the block's key and its buffers
// (transferred, not copied).
import { meshBlock } from './mesher.js';

let defs = [];
self.onmessage = (ev) => {
  const m = ev.data;
  if (m.type === 'defs') { defs = m.defs; return; }
  if (m.type === 'mesh') {
    const out = meshBlock(defs, m.block, m.nb);
    const bufs = [];
    for (const part of [out.opaque, out.trans]) bufs.push(part.pos.buffer, part.uv.buffer, part.col.buffer, part.idx.buffer);
    self.postMessage({ type: 'mesh', key: m.key, serial: m.serial, out }, bufs);
  }
};
