// Textures for every tile name the items use, generated here: the game's
// image files are not part of the project. Each tile name is matched to a
// material family (FAMILIES below, documented in docs/client.md) that gives
// a palette and a pattern; the pixels vary by a hash of the name, so two
// tiles of one family still differ. A PNG an operator puts in client/textures/
// under the tile's name is used instead. All tiles go into one atlas.

export const TILE = 16;

// Family: name pattern, base colour, second colour, pattern.
export const FAMILIES = [
  [/^gui_|_bg\.png|formbg/, '#2b2620', '#3a332a', 'plate', 0.8],
  [/water|river/, '#2f5fc4', '#3f74d8', 'liquid', 0.72],
  [/lava/, '#d9480f', '#ffa030', 'liquid', 1],
  [/glass|obsidian_glass/, '#c8e4f0', '#ffffff', 'glass', 1],
  [/leaves|needles/, '#2f6f24', '#4a9a34', 'leaves', 1],
  [/grass_side|dry_grass_side|snow_side/, '#7a5535', '#5d9b3a', 'side', 1],
  [/dry_grass/, '#b3a04a', '#c8b65c', 'noise', 1],
  [/junglegrass|papyrus|dry_shrub|sapling|flower|grass_\d|_grass\b|fern|rose|tulip|dandelion|geranium|viola/, '#3d8a2a', '#67b843', 'plant', 1],
  [/grass/, '#5d9b3a', '#6fb247', 'noise', 1],
  [/snow|cloud/, '#eef3f8', '#ffffff', 'noise', 1],
  [/ice/, '#a8d0f0', '#c8e4ff', 'noise', 1],
  [/desert_sand/, '#d09a60', '#dcab72', 'noise', 1],
  [/sandstone/, '#d8c78e', '#c9b57a', 'brick', 1],
  [/sand/, '#dccf9a', '#e8dcaa', 'noise', 1],
  [/gravel/, '#857f7a', '#5f5a56', 'speckle', 1],
  [/clay/, '#9aa3b0', '#a9b1bd', 'noise', 1],
  [/dirt|scorched/, '#7a5535', '#69472b', 'noise', 1],
  [/with_coal|coal_lump/, '#8a8a8a', '#202020', 'ore', 1],
  [/with_iron|iron_lump/, '#8a8a8a', '#d8b08c', 'ore', 1],
  [/with_copper|copper_lump/, '#8a8a8a', '#d8782e', 'ore', 1],
  [/with_tin|tin_lump/, '#8a8a8a', '#d0d0d8', 'ore', 1],
  [/with_gold|gold_lump/, '#8a8a8a', '#f0d040', 'ore', 1],
  [/with_mese|mese_crystal/, '#8a8a8a', '#f0f020', 'ore', 1],
  [/with_diamond|diamond\.png/, '#8a8a8a', '#60f0f0', 'ore', 1],
  [/steel_block|tin_block/, '#c8c8cc', '#e0e0e4', 'plate', 1],
  [/gold_block/, '#e8c030', '#f8e070', 'plate', 1],
  [/copper_block|bronze_block/, '#c87030', '#e09050', 'plate', 1],
  [/diamond_block/, '#60e0e0', '#a0ffff', 'plate', 1],
  [/mese_block|meselamp/, '#e8e020', '#ffff80', 'plate', 1],
  [/coal_block/, '#2a2a2a', '#3a3a3a', 'plate', 1],
  [/obsidian/, '#1a1624', '#2a2438', 'brick', 1],
  [/desert_stone|desert_cobble/, '#a9694a', '#8e553a', 'cobble', 1],
  [/mossycobble/, '#6f7a68', '#4f7a3a', 'cobble', 1],
  [/cobble/, '#7f7f7f', '#606060', 'cobble', 1],
  [/stone_brick|stonewall|castle_/, '#8c8c8c', '#6c6c6c', 'brick', 1],
  [/brick/, '#9a4a3a', '#c8c0b0', 'brick', 1],
  [/stone/, '#8a8a8a', '#777777', 'noise', 1],
  [/tree_top|_top\.png.*tree|trunk_top/, '#a07848', '#6b4a2a', 'rings', 1],
  [/tree|trunk|log/, '#6b4a2a', '#553a20', 'bark', 1],
  [/bookshelf/, '#b38a52', '#7a3030', 'shelf', 1],
  [/chest/, '#a0743c', '#5a3f1e', 'crate', 1],
  [/furnace/, '#7a7a7a', '#202020', 'furnace', 1],
  [/ladder/, '#a0743c', '#00000000', 'ladder', 1],
  [/rail_curved/, '#6b4a2a', '#a0a0a8', 'rail_curve', 1],
  [/rail_t_junction/, '#6b4a2a', '#a0a0a8', 'rail_t', 1],
  [/rail_crossing/, '#6b4a2a', '#a0a0a8', 'rail_cross', 1],
  [/rail/, '#6b4a2a', '#a0a0a8', 'rail', 1],
  [/torch/, '#6b4a2a', '#ffc040', 'torch', 1],
  [/door|wood|planks|fence|sign|stick/, '#b38a52', '#98733f', 'planks', 1],
  [/cactus/, '#3f7a2f', '#2f5a20', 'bark', 1],
  [/apple/, '#c02020', '#40a020', 'apple', 1],
  [/tool_.*wood|wood.*tool/, '#98733f', '#6b4a2a', 'tool', 1],
  [/tool_.*stone/, '#808080', '#6b4a2a', 'tool', 1],
  [/tool_.*steel/, '#d0d0d4', '#6b4a2a', 'tool', 1],
  [/tool_.*(mese|gold)/, '#f0e030', '#6b4a2a', 'tool', 1],
  [/tool_.*diamond/, '#60f0f0', '#6b4a2a', 'tool', 1],
  [/wieldhand/, '#e0b090', '#c09070', 'noise', 1],
];

function hash(s) {
  let h = 2166136261;
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 16777619);
  return h >>> 0;
}

function rng(seed) {
  let s = seed || 1;
  return () => {
    s ^= s << 13; s ^= s >>> 17; s ^= s << 5;
    return ((s >>> 0) % 10000) / 10000;
  };
}

function rgb(hex) {
  const n = parseInt(hex.slice(1, 7), 16);
  const a = hex.length > 7 ? parseInt(hex.slice(7, 9), 16) : 255;
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255, a];
}

export function familyOf(tile) {
  for (const f of FAMILIES) if (f[0].test(tile)) return f;
  return null;
}

// 16x16 RGBA pixels for one tile image name (no modifiers).
export function generateTile(name) {
  const px = new Uint8ClampedArray(TILE * TILE * 4);
  const r = rng(hash(name));
  const fam = familyOf(name);
  let a, b, pattern, alpha;
  if (fam) {
    a = rgb(fam[1]); b = rgb(fam[2]); pattern = fam[3]; alpha = fam[4];
  } else {
    const h = hash(name);
    a = [64 + (h & 127), 64 + ((h >> 8) & 127), 64 + ((h >> 16) & 127), 255];
    b = a.map((v, i) => (i < 3 ? v * 0.8 : v));
    pattern = 'noise'; alpha = 1;
  }
  const set = (x, y, c, k = 1, al = 255) => {
    const i = (y * TILE + x) * 4;
    px[i] = c[0] * k; px[i + 1] = c[1] * k; px[i + 2] = c[2] * k; px[i + 3] = al;
  };
  const mix = (c1, c2, t) => c1.map((v, i) => v + (c2[i] - v) * t);
  for (let y = 0; y < TILE; y++) {
    for (let x = 0; x < TILE; x++) {
      const n = r();
      const k = 0.88 + n * 0.2;
      let c = a, al = Math.round(255 * alpha);
      switch (pattern) {
        case 'noise': c = n > 0.8 ? b : a; break;
        case 'speckle': c = n > 0.6 ? b : a; break;
        case 'liquid': c = mix(a, b, (Math.sin((x + y * 0.5) * 0.8) + 1) / 4 + n * 0.2); break;
        case 'glass': al = (x === 0 || y === 0 || x === 15 || y === 15) ? 230 : (x === y + 3 || x === y + 4 ? 120 : 40); break;
        case 'leaves': if (n < 0.18) al = 0; c = n > 0.7 ? b : a; break;
        case 'side': c = y < 3 + (n > 0.5 ? 1 : 0) ? b : a; break;
        case 'plant': {
          const stem = (x * 7 + Math.floor(n * 3)) % 5 === 0 && y > (x * 37) % 9;
          al = stem ? 255 : 0; c = y < 6 ? b : a; break;
        }
        case 'ore': c = n > 0.86 && ((x * 3 + y * 5) % 7 < 3) ? b : (n > 0.75 ? [119, 119, 119, 255] : a); break;
        case 'plate': c = (x === 0 || y === 0 || x === 15 || y === 15) ? b : a; break;
        case 'brick': c = (y % 4 === 3 || (x + (Math.floor(y / 4) % 2) * 4) % 8 === 0) ? b : a; break;
        case 'cobble': { const cx = (x * 5 + y * 3) % 7, cy = (x * 2 + y * 5) % 6; c = cx === 0 || cy === 0 ? b : a; break; }
        case 'rings': { const d = Math.hypot(x - 7.5, y - 7.5); c = Math.floor(d) % 3 === 0 || d > 6.5 ? b : a; break; }
        case 'bark': c = (x % 4 === 1 || (n > 0.85)) ? b : a; break;
        case 'planks': c = (y % 4 === 3 || (x === (y >> 2) * 5 % 16)) ? b : a; break;
        case 'shelf': c = (y % 8 < 6 && y % 8 > 0 && x > 0 && x < 15) ? mix(b, [40, 60, 120, 255], (x % 3) / 2) : a; break;
        case 'crate': c = (x < 1 || x > 14 || y < 1 || y > 14 || y === 6) ? b : a; break;
        case 'furnace': c = (x > 3 && x < 12 && y > 7 && y < 13) ? b : a; break;
        case 'ladder': al = (x === 2 || x === 3 || x === 12 || x === 13 || y % 5 === 2) ? 255 : 0; break;
        case 'rail': al = (x === 3 || x === 12) ? 255 : (y % 4 === 1 ? 255 : 0); c = x === 3 || x === 12 ? b : a; break;
        // The joined pieces as the mesher lays them unturned (the image's
        // right is +X, its bottom +Z): a curve from +Z round to +X, a
        // straight piece with a branch to +X, two straight pieces crossed.
        case 'rail_curve': {
          const d = Math.hypot(16 - x, 16 - y), steel = Math.abs(d - 4) < 0.8 || Math.abs(d - 13) < 0.8;
          const sleeper = d > 3 && d < 14 && (Math.atan2(16 - y, 16 - x) * 12 / Math.PI) % 1 < 0.3;
          al = steel || sleeper ? 255 : 0; c = steel ? b : a; break;
        }
        case 'rail_t': case 'rail_cross': {
          const steel = x === 3 || x === 12 || ((y === 3 || y === 12) && (pattern === 'rail_cross' || x > 12));
          al = steel || y % 4 === 1 || (pattern === 'rail_cross' && x % 4 === 1) ? 255 : 0; c = steel ? b : a; break;
        }
        case 'torch': al = (x >= 7 && x <= 8 && y >= 4) || (x >= 6 && x <= 9 && y >= 1 && y < 4) ? 255 : 0; c = y < 4 ? b : a; break;
        case 'apple': { const d = Math.hypot(x - 7.5, y - 8.5); al = d < 5.5 || (x === 8 && y < 4) ? 255 : 0; c = y < 4 ? b : a; break; }
        case 'tool': { const onHandle = x + y === 15 && x < 9; const onHead = (y < 6 && x > 8 && Math.abs(x - 15 + y) < 2) || (y < 3 && x > 6); al = onHandle || onHead ? 255 : 0; c = onHead ? a : b; break; }
        default: break;
      }
      set(x, y, c, pattern === 'glass' || pattern === 'tool' ? 1 : k, al);
    }
  }
  return px;
}

// The image names a tile string draws, in order ("a.png^b.png": b over a);
// texture modifiers ("[...") are left out.
export function tileImages(tile) {
  if (typeof tile !== 'string') tile = tile && (tile.name || tile.image) || '';
  return tile.split('^').map((s) => s.replace(/^\(|\)$/g, '')).filter((s) => s && !s.startsWith('['));
}

// The atlas: a canvas of tiles and each tile string's place in it.
export class Atlas {
  constructor(supplied = new Map()) {
    this.supplied = supplied;       // image name -> ImageData-like {data}
    this.index = new Map();         // tile string -> slot
    this.slots = [];                // slot -> pixels
  }
  slot(tile) {
    const key = typeof tile === 'string' ? tile : JSON.stringify(tile);
    let s = this.index.get(key);
    if (s !== undefined) return s;
    const layers = tileImages(tile);
    const px = new Uint8ClampedArray(TILE * TILE * 4);
    for (const img of layers.length ? layers : ['unknown_node.png']) {
      const src = this.supplied.get(img) || generateTile(img);
      for (let i = 0; i < px.length; i += 4) {
        const al = src[i + 3] / 255;
        for (let k = 0; k < 3; k++) px[i + k] = px[i + k] * (1 - al) + src[i + k] * al;
        px[i + 3] = Math.max(px[i + 3], src[i + 3]);
      }
    }
    s = this.slots.length;
    this.slots.push(px);
    this.index.set(key, s);
    return s;
  }
  get perRow() { return 32; }
  // UV rectangle [u0, v0, u1, v1] of a slot (v up, as three.js has it).
  uv(slot) {
    const n = this.perRow, e = 0.02 / n;
    const x = slot % n, y = Math.floor(slot / n);
    return [x / n + e, 1 - (y + 1) / n + e, (x + 1) / n - e, 1 - y / n - e];
  }
  // Draws every slot into an RGBA array of (perRow*TILE)^2 pixels.
  pixels() {
    const n = this.perRow, W = n * TILE;
    const out = new Uint8ClampedArray(W * W * 4);
    this.slots.forEach((px, s) => {
      const ox = (s % n) * TILE, oy = Math.floor(s / n) * TILE;
      for (let y = 0; y < TILE; y++) out.set(px.subarray(y * TILE * 4, (y + 1) * TILE * 4), ((oy + y) * W + ox) * 4);
    });
    return { width: W, height: W, data: out };
  }
}
