// Other objects in view: players as figures with name tags, dropped items
// and falling nodes as small cubes (or flat pictures for craft items),
// sprites (the gauges above players and furnaces) as pictures facing the
// camera. An attached object follows its parent. Pointing at objects uses
// the collision box the server sends: an object whose box is empty, or that
// is not drawn, cannot be pointed at.
import * as THREE from 'three';
import { TILE } from './textures.js';

// The object's box around its position, or null when it has none.
export function boxOf(props) {
  const b = props && props.collisionbox;
  if (!b || b.length !== 6) return null;
  if (!(b[3] > b[0] && b[4] > b[1] && b[5] > b[2])) return null;
  return b;
}

// Where along the ray (eye + t*dir) it enters the box [min.., max..]
// around `at`, or null when it misses it within `limit`. A box the eye is
// inside is not met (the player's own, another player standing on the
// same spot).
export function rayEntersBox(eye, dir, at, box, limit) {
  let t0 = 0, t1 = limit;
  for (let a = 0; a < 3; a++) {
    const lo = at[a] + box[a], hi = at[a] + box[a + 3];
    if (Math.abs(dir[a]) < 1e-9) { if (eye[a] < lo || eye[a] > hi) return null; continue; }
    let ta = (lo - eye[a]) / dir[a], tb = (hi - eye[a]) / dir[a];
    if (ta > tb) [ta, tb] = [tb, ta];
    t0 = Math.max(t0, ta); t1 = Math.min(t1, tb);
  }
  return t0 <= t1 && t0 > 0.01 ? t0 : null;
}

// The nearest pointable object the ray meets nearer than `limit`.
// objects: iterable of { shown, pos: [x, y, z], props }.
export function nearestObject(objects, eye, dir, limit) {
  let best = null, bestT = limit;
  for (const o of objects) {
    if (!o.shown) continue;
    const box = boxOf(o.props);
    if (!box) continue;
    const t = rayEntersBox(eye, dir, o.pos, box, bestT);
    if (t !== null) { best = o; bestT = t; }
  }
  return best;
}

function nameTag(text) {
  const c = document.createElement('canvas');
  c.width = 256; c.height = 64;
  const g = c.getContext('2d');
  g.fillStyle = 'rgba(0,0,0,0.5)';
  g.fillRect(0, 0, 256, 64);
  g.fillStyle = '#fff';
  g.font = '36px sans-serif';
  g.textAlign = 'center';
  g.fillText(text, 128, 45);
  const s = new THREE.Sprite(new THREE.SpriteMaterial({ map: new THREE.CanvasTexture(c), depthTest: false }));
  s.scale.set(1.2, 0.3, 1);
  s.position.y = 2.5;
  return s;
}

export class Objects {
  // game: { scene, world, ui (icons atlas), name }
  constructor(game) {
    this.game = game;
    this.all = new Map();   // id -> object
    this.textures = new Map();   // tile string -> THREE.Texture
    this.selfId = null;
  }

  texture(tile) {
    let t = this.textures.get(tile);
    if (t) return t;
    const icons = this.game.ui.icons;
    const px = icons.slots[icons.slot(tile || 'unknown_item.png')];
    t = new THREE.DataTexture(new Uint8Array(px.buffer.slice(0)), TILE, TILE, THREE.RGBAFormat);
    t.flipY = true;
    t.magFilter = THREE.NearestFilter;
    t.minFilter = THREE.NearestFilter;
    t.colorSpace = THREE.SRGBColorSpace;
    t.needsUpdate = true;
    this.textures.set(tile, t);
    return t;
  }

  // What the object looks like, from its properties.
  build(o) {
    const p = o.props || {};
    const size = p.visual_size || [1, 1, 1];
    if (o.kind === 'player') {
      const g = new THREE.Group();
      const body = new THREE.Mesh(new THREE.BoxGeometry(0.6, 1.3, 0.35), new THREE.MeshBasicMaterial({ color: 0x3060a0 }));
      body.position.y = 0.65;
      const head = new THREE.Mesh(new THREE.BoxGeometry(0.45, 0.45, 0.45), new THREE.MeshBasicMaterial({ color: 0xe0b090 }));
      head.position.y = 1.55;
      g.add(body, head, nameTag(o.name || ''));
      return g;
    }
    const tex = (p.textures || [])[0] || '';
    if (p.visual === 'sprite' || p.visual === 'upright_sprite') {
      const s = new THREE.Sprite(new THREE.SpriteMaterial({ map: this.texture(tex), transparent: true, alphaTest: 0.1 }));
      s.scale.set(size[0] || 1, size[1] || 1, 1);
      return s;
    }
    // Items and falling nodes: a cube with the node's faces, or a flat
    // picture of a craft item; "cube" visuals list their six faces.
    const def = this.game.world.items.get(tex);
    let faces;
    if (p.visual === 'cube') faces = p.textures || [];
    else if (def && def.type === 'node' && def.drawtype !== 'plantlike' && def.drawtype !== 'torchlike' && !def.inventory_image) faces = def.tiles || [];
    if (faces && faces.length) {
      // three.js's box faces: +X, -X, +Y, -Y, +Z, -Z; tiles are +Y, -Y, +X, -X, +Z, -Z.
      const tileOf = (f) => faces[Math.min(f, faces.length - 1)];
      const mats = [2, 3, 0, 1, 4, 5].map((f) => new THREE.MeshBasicMaterial({ map: this.texture(tileOf(f)), alphaTest: 0.5 }));
      const m = new THREE.Mesh(new THREE.BoxGeometry(size[0] || 0.3, size[1] || 0.3, size[2] || 0.3), mats);
      m.userData.cube = true;
      return m;
    }
    const image = def ? def.inventory_image || (def.tiles && def.tiles[0]) || tex : tex;
    const s = new THREE.Sprite(new THREE.SpriteMaterial({ map: this.texture(image), transparent: true, alphaTest: 0.1 }));
    s.scale.set((size[0] || 0.3) * 1.5, (size[1] || 0.3) * 1.5, 1);
    return s;
  }

  add(m) {
    if (m.kind === 'player' && m.name === this.game.name) {
      this.selfId = m.id;   // what is attached to it is not drawn (below)
      return;
    }
    this.remove(m.id);
    const o = { id: m.id, kind: m.kind, name: m.name, props: m.properties || {}, pos: [...m.pos], target: [...m.pos], yaw: m.yaw || 0, parent: null, offset: [0, 0, 0], shown: true };
    o.wrap = new THREE.Group();
    o.wrap.position.set(...m.pos);
    this.game.scene.add(o.wrap);
    this.all.set(m.id, o);
    this.rebuild(o);
    // What hangs from it may have come first.
    for (const c of this.all.values()) if (c.parent === m.id) this.showState(c);
  }

  rebuild(o) {
    if (o.visual) { o.wrap.remove(o.visual); o.visual.traverse((c) => c.geometry && c.geometry.dispose()); }
    o.visual = this.build(o);
    o.wrap.add(o.visual);
    this.showState(o);
  }

  showState(o) {
    // What rides on this player itself (its overhead health gauge) would sit
    // right in front of the camera: the player does not see it. The server
    // sends no object of the player's own, so an object attached to one this
    // client does not know rides on this player.
    const riding = o.parent !== null && (o.parent === this.selfId || !this.all.has(o.parent));
    o.shown = o.props.is_visible !== false && !riding;
    o.wrap.visible = o.shown;
  }

  props(m) {
    const o = this.all.get(m.id);
    if (!o) return;
    const before = JSON.stringify([o.props.visual, o.props.textures, o.props.visual_size]);
    o.props = m.properties || {};
    if (before !== JSON.stringify([o.props.visual, o.props.textures, o.props.visual_size])) this.rebuild(o);
    else this.showState(o);
  }

  attach(m) {
    const o = this.all.get(m.id);
    if (!o) return;
    o.parent = m.parent === undefined || m.parent === null ? null : m.parent;
    o.offset = m.position || [0, 0, 0];
    this.showState(o);
  }

  remove(id) {
    const o = this.all.get(id);
    if (!o) return;
    this.game.scene.remove(o.wrap);
    this.all.delete(id);
  }

  moves(m) {
    for (const mv of m.moves) {
      const o = this.all.get(mv.id);
      if (!o) continue;
      o.target = mv.pos; o.yaw = mv.yaw;
    }
  }

  // Each frame: objects glide to where the server has them; attached ones
  // keep to their parent.
  update(dt) {
    const k = Math.min(1, dt * 10);
    for (const o of this.all.values()) {
      if (o.parent !== null) {
        const p = this.all.get(o.parent);
        if (p) {
          const s = Math.sin(p.yaw), c = Math.cos(p.yaw);
          o.pos = [p.pos[0] + o.offset[0] * c - o.offset[2] * s, p.pos[1] + o.offset[1], p.pos[2] + o.offset[0] * s + o.offset[2] * c];
        }
      } else {
        for (let a = 0; a < 3; a++) o.pos[a] += (o.target[a] - o.pos[a]) * k;
      }
      o.wrap.position.set(...o.pos);
      o.wrap.rotation.y = -o.yaw;
      if (o.visual.userData.cube) o.visual.rotation.y += dt;   // dropped items turn
    }
  }

  pointed(eye, dir, limit) { return nearestObject(this.all.values(), eye, dir, limit); }

  debug() { return [...this.all.values()].map((o) => ({ id: o.id, kind: o.kind, name: o.name, pos: o.target, shown: o.shown, visual: o.props.visual })); }
}
