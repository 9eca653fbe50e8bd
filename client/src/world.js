// What the client knows of the map: the blocks it was sent, as global
// content ids (names are numbered here as they first appear, 0 is air), and
// the node definitions from "itemdefs" turned into what the mesher and the
// physics need.
import { decompress } from 'fzstd';
import { DRAW } from './mesher.js';

export const blockKey = (x, y, z) => `${x},${y},${z}`;

function base64Bytes(s) {
  const bin = atob(s);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

// A fence's post; the mesher adds its rails toward the neighbours it joins.
const FENCE_POST = { type: 'fixed', fixed: [[-0.125, -0.5, -0.125, 0.125, 0.5, 0.125]] };

export function drawOf(drawtype) {
  switch (drawtype) {
    case 'airlike': return DRAW.air;
    case 'normal': return DRAW.normal;
    case 'glasslike': case 'glasslike_framed': case 'glasslike_framed_optional': return DRAW.glass;
    case 'liquid': case 'flowingliquid': return DRAW.liquid;
    case 'plantlike': case 'plantlike_rooted': case 'firelike': return DRAW.plant;
    case 'torchlike': return DRAW.torch;
    case 'allfaces': case 'allfaces_optional': return DRAW.allfaces;
    case 'signlike': case 'raillike': return DRAW.flat;
    case 'nodebox': case 'fencelike': case 'mesh': return DRAW.boxes;
    default: return DRAW.normal;
  }
}

export class World {
  constructor() {
    this.blocks = new Map();   // key -> { pos, ids, light, param2 }
    this.names = ['air'];
    this.nameIds = new Map([['air', 0]]);
    this.items = new Map();    // name -> item definition as sent
    this.nodes = [];           // id -> { name, draw, walkable, pointable, liquid, climbable, groups, tiles(strings) }
    this.nodes[0] = { name: 'air', draw: DRAW.air, walkable: false, pointable: false, tiles: [] };
  }
  setItems(items) {
    for (const it of items) this.items.set(it.name, it);
    for (let id = 0; id < this.names.length; id++) this.nodes[id] = this.describe(this.names[id]);
  }
  describe(name) {
    const it = this.items.get(name);
    if (name === 'air') return this.nodes[0];
    if (name === 'ignore') return { name, draw: DRAW.air, walkable: true, pointable: false, tiles: [] };
    if (!it) return { name, draw: DRAW.normal, walkable: true, pointable: true, tiles: ['unknown_node.png'], groups: {} };
    const draw = drawOf(it.drawtype);
    return {
      name, draw,
      walkable: it.walkable !== false && draw !== DRAW.liquid,
      pointable: it.pointable !== false && draw !== DRAW.liquid,
      liquid: draw === DRAW.liquid,
      climbable: !!it.climbable,
      groups: it.groups || {},
      tiles: (it.tiles && it.tiles.length ? it.tiles : ['unknown_node.png']),
      paramtype2: it.paramtype2 || 'none',
      // Joined to their neighbours when drawn: fences to fences and whole
      // blocks, rails to rails of the same connection group (or name).
      fence: it.drawtype === 'fencelike',
      rail: it.drawtype === 'raillike' ? ((it.groups && it.groups.connect_to_raillike) || name) : 0,
      // Drawn: the node box (a fence its post, a mesh its selection box).
      box: draw === DRAW.boxes ? it.node_box || (it.drawtype === 'fencelike' ? FENCE_POST : it.selection_box) || null : null,
      // Pointed at and outlined: the selection box, else the node box.
      selection: it.selection_box || (draw === DRAW.boxes ? it.node_box : null) || null,
    };
  }
  idOf(name) {
    let id = this.nameIds.get(name);
    if (id === undefined) {
      id = this.names.length;
      this.names.push(name);
      this.nameIds.set(name, id);
      this.nodes[id] = this.describe(name);
      this.newIds = true;
    }
    return id;
  }
  // A "block" message: the nodes as 4096 × (u16 name index, u8 param1, u8 param2).
  addBlock(msg) {
    const raw = decompress(base64Bytes(msg.data));
    const local = msg.names.map((n) => this.idOf(n));
    const ids = new Uint16Array(4096), light = new Uint8Array(4096), param2 = new Uint8Array(4096);
    let anyLight = false;
    for (let i = 0; i < 4096; i++) {
      const o = i * 4;
      ids[i] = local[raw[o] | (raw[o + 1] << 8)] || 0;
      light[i] = raw[o + 2];
      param2[i] = raw[o + 3];
      if (light[i]) anyLight = true;
    }
    const [x, y, z] = msg.pos;
    const b = { pos: [x, y, z], ids, light: anyLight ? light : null, param2 };
    this.blocks.set(blockKey(x, y, z), b);
    return b;
  }
  block(x, y, z) { return this.blocks.get(blockKey(x, y, z)); }
  // The node id at a node position; -1 where no block is loaded.
  idAt(x, y, z) {
    const bx = Math.floor(x / 16), by = Math.floor(y / 16), bz = Math.floor(z / 16);
    const b = this.blocks.get(blockKey(bx, by, bz));
    if (!b) return -1;
    return b.ids[(x - bx * 16) + (y - by * 16) * 16 + (z - bz * 16) * 256];
  }
  nodeAt(x, y, z) {
    const id = this.idAt(x, y, z);
    return id < 0 ? null : this.nodes[id];
  }
  param2At(x, y, z) {
    const bx = Math.floor(x / 16), by = Math.floor(y / 16), bz = Math.floor(z / 16);
    const b = this.blocks.get(blockKey(bx, by, bz));
    return b ? b.param2[(x - bx * 16) + (y - by * 16) * 16 + (z - bz * 16) * 256] : 0;
  }
  setNode(pos, name, param1, param2) {
    const [x, y, z] = pos;
    const bx = Math.floor(x / 16), by = Math.floor(y / 16), bz = Math.floor(z / 16);
    const b = this.blocks.get(blockKey(bx, by, bz));
    if (!b) return null;
    const i = (x - bx * 16) + (y - by * 16) * 16 + (z - bz * 16) * 256;
    b.ids[i] = this.idOf(name);
    if (b.light) b.light[i] = param1 || 0;
    b.param2[i] = param2 || 0;
    return b;
  }
}
