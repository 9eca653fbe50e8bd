// The tolvane browser client: the log-in page, then the world drawn from the
// blocks the server sends, the player moved with prediction, digging,
// placing, chat, the hotbar, inventory and forms (forms.js), other players.
import * as THREE from 'three';
import { Connection, serverUrl } from './net.js';
import { World, blockKey } from './world.js';
import { DRAW } from './mesher.js';
import { Atlas, TILE } from './textures.js';
import { step as physicsStep, raycast, PLAYER } from './physics.js';
import { Ui } from './ui.js';
import { Objects, boxOf } from './objects.js';
import { digParams, capsOf, boxesOf, boundsOf } from './shapes.js';
import { parseItem } from './forms.js';

const $ = (id) => document.getElementById(id);
const settings = Object.assign({ viewRange: 6, sensitivity: 0.0025 }, JSON.parse(localStorage.getItem('tolvane.settings') || '{}'));
export function saveSettings() { localStorage.setItem('tolvane.settings', JSON.stringify(settings)); }

// What tests and the curious can read: window.tolvane.
const debug = { logged_in: false, pos: null, blocks: 0, meshes: 0, chat: [], errors: [], forms: [], settings };
window.tolvane = debug;

class Game {
  constructor(conn, login) {
    this.conn = conn;
    this.name = login.name;
    this.world = new World();
    this.atlas = null;
    this.meshes = new Map();   // block key -> THREE.Group
    this.pendingMesh = new Set();
    this.serial = 0;
    this.player = { pos: [...login.pos], vel: [0, 0, 0], onGround: false };
    this.yaw = 0; this.pitch = 0.3;
    this.keys = {};
    this.timeOfDay = 0.5;
    this.lastMoveSent = 0;
    this.lastSentPos = null;
    this.dig = null;
    this.hp = 20;
    this.settings = settings;
    this.saveSettings = saveSettings;
    this.initRenderer();
    this.ui = new Ui(this);
    this.objects = new Objects(this);
    this.initWorker();
    this.bindNet();
    this.bindInput();
    this.last = performance.now();
    requestAnimationFrame((t) => this.frame(t));
  }

  initRenderer() {
    const canvas = $('view');
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: false, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(Math.min(devicePixelRatio, 2));
    this.scene = new THREE.Scene();
    this.camera = new THREE.PerspectiveCamera(72, 1, 0.05, 500);
    this.scene.fog = new THREE.Fog(0x9cc8f0, 40, 16 * settings.viewRange);
    this.texture = new THREE.DataTexture(new Uint8Array(4), 1, 1);
    this.texture.magFilter = THREE.NearestFilter;
    this.texture.minFilter = THREE.NearestFilter;
    this.texture.colorSpace = THREE.SRGBColorSpace;
    this.matOpaque = new THREE.MeshBasicMaterial({ map: this.texture, vertexColors: true, alphaTest: 0.5, side: THREE.DoubleSide });
    this.matTrans = new THREE.MeshBasicMaterial({ map: this.texture, vertexColors: true, transparent: true, depthWrite: false, side: THREE.DoubleSide });
    const sel = new THREE.BoxGeometry(1.004, 1.004, 1.004);
    this.selection = new THREE.LineSegments(new THREE.EdgesGeometry(sel), new THREE.LineBasicMaterial({ color: 0x111111 }));
    this.selection.visible = false;
    this.crackStages = crackTextures(CRACK_STAGES);
    this.crack = new THREE.Mesh(new THREE.BoxGeometry(1.01, 1.01, 1.01), new THREE.MeshBasicMaterial({ map: this.crackStages[0], transparent: true, alphaTest: 0.05, depthWrite: false }));
    this.crack.visible = false;
    this.scene.add(this.selection, this.crack);
    const resize = () => {
      this.renderer.setSize(innerWidth, innerHeight, false);
      this.camera.aspect = innerWidth / innerHeight;
      this.camera.updateProjectionMatrix();
    };
    addEventListener('resize', resize);
    resize();
  }

  initWorker() {
    this.worker = new Worker('mesh_worker.js', { type: 'module' });
    this.worker.onmessage = (ev) => this.onMesh(ev.data);
  }

  // The atlas holds every tile of every node known so far; it is rebuilt
  // when new nodes appear, and every mesh with it.
  buildAtlas() {
    const atlas = new Atlas(this.suppliedTiles || new Map());
    const defs = this.world.nodes.map((n) => {
      const tiles = (n.tiles || []).slice(0, 6).map((t) => atlas.uv(atlas.slot(t)));
      return { draw: n.draw, tiles: tiles.length ? tiles : [atlas.uv(atlas.slot('unknown_node.png'))], box: n.box || null, p2type: n.paramtype2 || 'none', fence: !!n.fence, rail: n.rail || 0 };
    });
    const img = atlas.pixels();
    const tex = new THREE.DataTexture(new Uint8Array(img.data.buffer), img.width, img.height, THREE.RGBAFormat);
    tex.flipY = true;
    tex.magFilter = THREE.NearestFilter;
    tex.minFilter = THREE.NearestFilter;
    tex.colorSpace = THREE.SRGBColorSpace;
    tex.needsUpdate = true;
    this.matOpaque.map = tex; this.matTrans.map = tex;
    this.matOpaque.needsUpdate = this.matTrans.needsUpdate = true;
    this.atlas = atlas;
    this.atlasImage = img;
    this.worker.postMessage({ type: 'defs', defs });
    this.world.newIds = false;
    debug.atlasTiles = atlas.slots.length;
  }

  remesh(key) {
    if (this.pendingMesh.has(key)) return;
    this.pendingMesh.add(key);
  }

  flushMeshes() {
    if (!this.pendingMesh.size) return;
    if (this.world.newIds || !this.atlas) {
      this.buildAtlas();
      for (const k of this.world.blocks.keys()) this.pendingMesh.add(k);
    }
    for (const key of this.pendingMesh) {
      const b = this.world.blocks.get(key);
      if (!b) continue;
      const [x, y, z] = b.pos;
      const nb = [[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]].map(([dx, dy, dz]) => {
        const n = this.world.block(x + dx, y + dy, z + dz);
        return n ? { ids: n.ids, light: n.light } : null;
      });
      this.worker.postMessage({ type: 'mesh', key, serial: ++this.serial, block: { ids: b.ids, light: b.light, param2: b.param2 }, nb });
    }
    this.pendingMesh.clear();
  }

  onMesh(m) {
    const b = this.world.blocks.get(m.key);
    const old = this.meshes.get(m.key);
    if (old) { this.scene.remove(old); old.children.forEach((c) => c.geometry.dispose()); }
    if (!b) return;
    const g = new THREE.Group();
    g.position.set(b.pos[0] * 16, b.pos[1] * 16, b.pos[2] * 16);
    for (const [part, mat] of [[m.out.opaque, this.matOpaque], [m.out.trans, this.matTrans]]) {
      if (!part.idx.length) continue;
      const geo = new THREE.BufferGeometry();
      geo.setAttribute('position', new THREE.BufferAttribute(part.pos, 3));
      geo.setAttribute('uv', new THREE.BufferAttribute(part.uv, 2));
      geo.setAttribute('color', new THREE.BufferAttribute(part.col, 3, true));   // bytes, 255 = full light
      geo.setIndex(new THREE.BufferAttribute(part.idx, 1));
      geo.computeBoundingSphere();
      g.add(new THREE.Mesh(geo, mat));
    }
    this.scene.add(g);
    this.meshes.set(m.key, g);
    debug.meshes = this.meshes.size;
  }

  bindNet() {
    const c = this.conn;
    c.on('itemdefs', (m) => { this.world.setItems(m.items); this.world.newIds = true; this.ui.itemsChanged(); });
    c.on('block', (m) => {
      this.world.addBlock(m);
      debug.blocks = this.world.blocks.size;
      // A block sent again is how a dug node usually comes back.
      if (this.dig) { const n = this.world.nodeAt(...this.dig.pos); if (n && n.draw === DRAW.air) this.dig = null; }
      const [x, y, z] = m.pos;
      this.remesh(blockKey(x, y, z));
      for (const [dx, dy, dz] of [[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]])
        if (this.world.block(x + dx, y + dy, z + dz)) this.remesh(blockKey(x + dx, y + dy, z + dz));
    });
    c.on('node', (m) => {
      const b = this.world.setNode(m.pos, m.name, m.param1, m.param2);
      if (!b) return;
      this.remesh(blockKey(...b.pos));
      // A node on a block's edge changes its neighbour's faces too.
      const [x, y, z] = m.pos;
      for (let a = 0; a < 3; a++) {
        const local = ((m.pos[a] % 16) + 16) % 16;
        if (local === 0 || local === 15) {
          const o = [...b.pos]; o[a] += local === 0 ? -1 : 1;
          if (this.world.block(...o)) this.remesh(blockKey(...o));
        }
      }
      if (this.dig && this.dig.pos.every((v, i) => v === m.pos[i])) this.dig = null;
      void x; void y; void z;
    });
    c.on('position', (m) => { this.player.pos = [...m.pos]; this.player.vel = [0, 0, 0]; debug.corrections = (debug.corrections || 0) + 1; });
    c.on('time', (m) => { this.timeOfDay = m.time_of_day; });
    c.on('hp', (m) => { this.hp = m.hp; this.ui.setHp(m.hp); });
    c.on('breath', (m) => this.ui.setBreath(m.breath));
    c.on('inventory', (m) => {
      if (!m.loc) { this.ui.setInventory(m.lists); return; }
      // An inventory the open form shows (a chest's): its lists by location.
      this.ui.remoteLists = this.ui.remoteLists || {};
      for (const [list, items] of Object.entries(m.lists)) this.ui.remoteLists[`${m.loc}/${list}`] = items;
      if (this.ui.form) this.ui.form.render();
    });
    // The inventory screen is the player's inventory form, kept until the game sets another.
    c.on('inventory_form', (m) => { this.ui.inventoryForm = m.text; if (this.ui.form && this.ui.form.isInventory && !this.ui.form.name && this.ui.form.inventoryScreen) this.ui.showInventory(); });
    // Detached inventories (the creative list) by location, as a form names them.
    c.on('detached_inventory', (m) => {
      this.ui.remoteLists = this.ui.remoteLists || {};
      for (const [list, items] of Object.entries(m.lists)) this.ui.remoteLists[`detached:${m.name}/${list}`] = items;
      if (this.ui.form) this.ui.form.render();
    });
    c.on('chat', (m) => { debug.chat.push(m.text); this.ui.chatLine(m.text); });
    c.on('error', (m) => {
      debug.errors.push(m);
      if (m.about === 'dig' && this.dig && /too fast/i.test(m.reason)) this.dig.retryAt = performance.now() + 150;
      else if (m.about === 'dig') this.dig = null;
    });
    c.on('form', (m) => { debug.forms.push(m.name); this.ui.showForm(m.name, m.text); });
    c.on('hud_add', (m) => this.ui.hudAdd(m.id, m.def));
    c.on('hud_change', (m) => this.ui.hudChange(m.id, m.stat, m.value));
    c.on('hud_remove', (m) => this.ui.hudRemove(m.id));
    c.on('hud_flags', (m) => this.ui.hudFlags(m.flags));
    const objectsChanged = () => { debug.objects = this.objects.debug(); };
    c.on('object_add', (m) => { this.objects.add(m); objectsChanged(); });
    c.on('object_remove', (m) => { this.objects.remove(m.id); objectsChanged(); });
    c.on('object_props', (m) => { this.objects.props(m); objectsChanged(); });
    c.on('object_attach', (m) => { this.objects.attach(m); objectsChanged(); });
    c.on('object_moves', (m) => { this.objects.moves(m); objectsChanged(); });
    c.on('disconnect', (m) => this.ui.fatal(m.reason));
    c.on('_close', () => this.ui.fatal('Connection closed'));
  }

  bindInput() {
    const canvas = $('view');
    canvas.addEventListener('mousedown', (e) => {
      if (this.ui.modal()) return;
      if (document.pointerLockElement !== canvas) {
        canvas.requestPointerLock?.();
        $('click-to-play').hidden = true;
        if (!this.playing) { this.playing = true; return; }
      }
      if (e.button === 0) this.startDig();
      if (e.button === 2) this.place();
    });
    canvas.addEventListener('mouseup', (e) => { if (e.button === 0) this.stopDig(); });
    // The lock is granted a moment after it is asked for: a form opened in
    // between (the inventory right after the click into the game) needs the
    // pointer, so the late lock is let go.
    document.addEventListener('pointerlockchange', () => { if (document.pointerLockElement && this.ui.modal()) document.exitPointerLock(); });
    canvas.addEventListener('contextmenu', (e) => e.preventDefault());
    document.addEventListener('mousemove', (e) => {
      if (document.pointerLockElement !== canvas) return;
      this.yaw -= e.movementX * settings.sensitivity;
      this.pitch = Math.max(-1.55, Math.min(1.55, this.pitch + e.movementY * settings.sensitivity));
    });
    canvas.addEventListener('wheel', (e) => this.ui.scrollHotbar(Math.sign(e.deltaY)));
    addEventListener('keydown', (e) => {
      if (this.ui.handleKey(e)) return;
      this.keys[e.code] = true;
      if (e.code === 'Space') e.preventDefault();
    });
    addEventListener('keyup', (e) => { this.keys[e.code] = false; });
    addEventListener('blur', () => { this.keys = {}; this.stopDig(); });
  }

  // Where the player looks (yaw 0 looks +Z, pitch up is negative).
  lookDir() {
    const cp = Math.cos(this.pitch);
    return [-Math.sin(this.yaw) * cp, -Math.sin(this.pitch), Math.cos(this.yaw) * cp];
  }
  eye() { const p = this.player.pos; return [p[0], p[1] + PLAYER.eye, p[2]]; }
  pointed() { return raycast(this.eye(), this.lookDir(), 5, (x, y, z) => this.world.nodeAt(x, y, z)); }
  // The nearest object the view ray meets within reach, nearer than `limit`.
  pointedObject(limit) { return this.objects.pointed(this.eye(), this.lookDir(), Math.min(limit, 5)); }
  // The outline of a node: its selection box turned by its param2.
  selectionBox(pos) {
    const n = this.world.nodeAt(...pos);
    if (!n || !n.selection) return [-0.5, -0.5, -0.5, 0.5, 0.5, 0.5];
    return boundsOf(boxesOf(n.selection, n.paramtype2, this.world.param2At(...pos)));
  }
  // The distance along the view ray to the centre of a node (to compare with objects).
  distanceTo(pos) { const e = this.eye(); return Math.hypot(pos[0] - e[0], pos[1] - e[1], pos[2] - e[2]) - 0.5; }

  // The dig time of the wielded item, from the figures the server sent
  // (shapes.js digParams); a "Dug too fast" refusal still has the client
  // try again a little later.
  expectedDigTime(node) {
    const main = this.ui.lists.main || [];
    const wielded = parseItem(main[this.ui.wield] || '');
    const p = digParams(node.groups, capsOf(this.world.items, wielded && wielded.name));
    return p.diggable ? p.time : null;
  }
  startDig() {
    const pt = this.pointed();
    const obj = this.pointedObject(pt ? this.distanceTo(pt.under) : 5);
    if (obj) {
      this.conn.send({ t: 'punch_object', id: obj.id });
      debug.punched = (debug.punched || 0) + 1;
      return;
    }
    if (!pt) return;
    const node = this.world.nodeAt(...pt.under);
    this.conn.send({ t: 'punch_node', pos: pt.under });
    const seconds = this.expectedDigTime(node);
    this.digHeld = true;
    // What the wielded item cannot dig is only punched.
    if (seconds === null) { this.dig = null; this.nextDigAt = performance.now() + 250; debug.undiggable = pt.under; return; }
    this.conn.send({ t: 'dig_start', pos: pt.under });
    const now = performance.now();
    this.dig = { pos: pt.under, start: now, time: seconds * 1000, retryAt: now + seconds * 1000, held: true };
    debug.digTime = seconds;
  }
  stopDig() { this.digHeld = false; this.dig = null; this.crack.visible = false; }
  place() {
    const pt = this.pointed();
    if (!pt) return;
    this.conn.send({ t: 'place', under: pt.under, above: pt.above });
  }

  updateDig(now) {
    if (!this.dig) {
      this.crack.visible = false;
      // Holding the button digs the next node too.
      if (this.digHeld && (!this.nextDigAt || now > this.nextDigAt)) { this.nextDigAt = now + 250; this.startDig(); }
      return;
    }
    const d = this.dig;
    const pt = this.pointed();
    if (!pt || !pt.under.every((v, i) => v === d.pos[i])) { this.dig = null; return; }
    // The crack grows over the selection box, one stage at a time.
    const b = this.selectionBox(d.pos);
    this.crack.visible = true;
    this.crack.scale.set(b[3] - b[0], b[4] - b[1], b[5] - b[2]);
    this.crack.position.set(d.pos[0] + (b[0] + b[3]) / 2, d.pos[1] + (b[1] + b[4]) / 2, d.pos[2] + (b[2] + b[5]) / 2);
    const stage = Math.min(CRACK_STAGES - 1, Math.floor(((now - d.start) / Math.max(d.time, 1)) * CRACK_STAGES));
    if (this.crack.material.map !== this.crackStages[stage]) { this.crack.material.map = this.crackStages[stage]; this.crack.material.needsUpdate = true; }
    debug.crackStage = stage;
    if (now >= d.retryAt) {
      d.retryAt = now + 1e9;   // until the answer: the node changes or "Dug too fast"
      this.conn.send({ t: 'dig', pos: d.pos });
      this.nextDigAt = now + 250;
    }
  }

  sendMove(now, force) {
    const p = this.player.pos;
    const k = this.controls;
    const moved = !this.lastSentPos || Math.hypot(p[0] - this.lastSentPos[0], p[1] - this.lastSentPos[1], p[2] - this.lastSentPos[2]) > 0.01 ||
      Math.abs(this.yaw - this.lastSentYaw) > 0.01 || Math.abs(this.pitch - this.lastSentPitch) > 0.01;
    if (!force && (now - this.lastMoveSent < 100 || !moved)) return;
    this.lastMoveSent = now;
    this.lastSentPos = [...p]; this.lastSentYaw = this.yaw; this.lastSentPitch = this.pitch;
    this.conn.send({ t: 'move', pos: p.map((v) => Math.round(v * 1000) / 1000), pitch: this.pitch, yaw: this.yaw, controls: k });
  }

  sky() {
    // Day is brightest at noon (0.5), night from about 0.8 to 0.2.
    const t = this.timeOfDay;
    const sun = Math.max(0, Math.min(1, (Math.cos((t - 0.5) * Math.PI * 2) + 0.35) / 0.8));
    const day = new THREE.Color(0x9cc8f0), night = new THREE.Color(0x0a0f22);
    const c = night.clone().lerp(day, sun);
    this.renderer.setClearColor(c);
    this.scene.fog.color.copy(c);
    this.scene.fog.far = 16 * settings.viewRange;
    if (this.camera.far !== 16 * (settings.viewRange + 1)) {
      this.camera.far = 16 * (settings.viewRange + 1);   // blocks beyond the view range are not drawn
      this.camera.updateProjectionMatrix();
    }
    const b = 0.25 + 0.75 * sun;
    this.matOpaque.color.setRGB(b, b, b);
    this.matTrans.color.setRGB(b, b, b);
    debug.sky = c.getHexString();
  }

  frame(t) {
    requestAnimationFrame((t2) => this.frame(t2));
    const dt = Math.min(0.1, (t - this.last) / 1000);
    this.last = t;
    const typing = this.ui.modal();
    const k = typing ? {} : this.keys;
    this.controls = { up: !!k.KeyW, down: !!k.KeyS, left: !!k.KeyA, right: !!k.KeyD, jump: !!k.Space, aux1: !!k.KeyE, sneak: !!(k.ShiftLeft || k.ShiftRight), dig: !!this.digHeld, place: false };
    if (this.hp > 0) {
      // Small steps: fast falls do not pass through a node.
      const n = Math.ceil(dt / 0.02);
      for (let i = 0; i < n; i++)
        physicsStep(this.player, { ...this.controls, yaw: this.yaw }, dt / n, (x, y, z) => this.world.nodeAt(x, y, z));
    }
    this.sendMove(t, false);
    this.updateDig(t);
    this.flushMeshes();
    this.objects.update(dt);
    const pt = typing ? null : this.pointed();
    const obj = typing ? null : this.pointedObject(pt ? this.distanceTo(pt.under) : 5);
    this.selection.visible = !!pt || !!obj;
    if (obj) {
      const b = boxOf(obj.props);
      this.selection.scale.set(b[3] - b[0], b[4] - b[1], b[5] - b[2]);
      this.selection.position.set(obj.pos[0] + (b[0] + b[3]) / 2, obj.pos[1] + (b[1] + b[4]) / 2, obj.pos[2] + (b[2] + b[5]) / 2);
    } else if (pt) {
      const b = this.selectionBox(pt.under);
      this.selection.scale.set(b[3] - b[0], b[4] - b[1], b[5] - b[2]);
      this.selection.position.set(pt.under[0] + (b[0] + b[3]) / 2, pt.under[1] + (b[1] + b[4]) / 2, pt.under[2] + (b[2] + b[5]) / 2);
    }
    debug.pointedObject = obj ? obj.id : null;
    const e = this.eye();
    this.camera.position.set(...e);
    const d = this.lookDir();
    this.camera.lookAt(e[0] + d[0], e[1] + d[1], e[2] + d[2]);
    this.sky();
    this.renderer.render(this.scene, this.camera);
    debug.pos = [...this.player.pos];
    debug.pointed = pt;
    debug.selection = this.selection.visible ? { at: this.selection.position.toArray(), size: this.selection.scale.toArray() } : null;
    debug.yaw = this.yaw; debug.pitch = this.pitch;
    this.ui.info(`${this.player.pos.map((v) => v.toFixed(1)).join(', ')}  blocks ${this.world.blocks.size}`);
  }
}

// The crack drawn over a node being dug: CRACK_STAGES textures, each with
// the lines of the one before and more, dark and see-through elsewhere.
const CRACK_STAGES = 5;
function crackTextures(n) {
  const S = 16, px = new Uint8Array(S * S * 4);
  let seed = 12345;
  const rnd = () => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed / 0x7fffffff; };
  const out = [];
  for (let stage = 0; stage < n; stage++) {
    // Each stage adds two crooked lines from near the middle outwards.
    for (let line = 0; line < 2; line++) {
      let x = 6 + rnd() * 4, y = 6 + rnd() * 4;
      const a = rnd() * Math.PI * 2;
      for (let i = 0; i < 5 + stage * 2; i++) {
        const xi = Math.floor(x), yi = Math.floor(y);
        if (xi < 0 || yi < 0 || xi >= S || yi >= S) break;
        const o = (yi * S + xi) * 4;
        px[o] = px[o + 1] = px[o + 2] = 10; px[o + 3] = 230;
        x += Math.cos(a + (rnd() - 0.5) * 1.5); y += Math.sin(a + (rnd() - 0.5) * 1.5);
      }
    }
    const t = new THREE.DataTexture(px.slice(), S, S, THREE.RGBAFormat);
    t.magFilter = THREE.NearestFilter; t.minFilter = THREE.NearestFilter;
    t.needsUpdate = true;
    out.push(t);
  }
  return out;
}

async function loadSuppliedTiles() {
  const out = new Map();
  try {
    const list = await (await fetch('textures/index.json')).json();
    await Promise.all(list.map(async (f) => {
      const img = new Image();
      img.src = `textures/${f}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = c.height = TILE;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0, TILE, TILE);
      out.set(f, g.getImageData(0, 0, TILE, TILE).data);
    }));
  } catch { /* none supplied */ }
  return out;
}

// The log-in page: name and password; the server's refusal is shown as it is.
function startLogin() {
  const form = $('login-form');
  const err = $('login-error');
  $('login-name').value = localStorage.getItem('tolvane.name') || '';
  const supplied = loadSuppliedTiles();
  form.addEventListener('submit', async (ev) => {
    ev.preventDefault();
    err.textContent = '';
    const name = $('login-name').value.trim(), password = $('login-password').value;
    $('login-button').disabled = true;
    const conn = new Connection(serverUrl());
    let answered = false;
    const fail = (reason) => {
      if (answered) return;
      answered = true;
      err.textContent = reason;
      $('login-button').disabled = false;
      conn.close();
    };
    conn.on('login_failed', (m) => fail(m.reason));
    conn.on('disconnect', (m) => fail(m.reason));
    conn.on('_close', () => fail('The server closed the connection'));
    const early = [];
    for (const k of ['itemdefs', 'time', 'inventory', 'hp', 'breath', 'hud_add', 'hud_flags', 'hud_hotbar', 'block', 'object_add', 'object_attach', 'object_props', 'chat', 'form', 'inventory_form', 'detached_inventory'])
      conn.on(k, (m) => early.push(m));
    conn.on('login_ok', (m) => {
      answered = true;
      localStorage.setItem('tolvane.name', name);
      $('login').hidden = true;
      $('hud').hidden = false;
      const game = new Game(conn, { name: m.name, pos: m.pos });
      game.suppliedTiles = suppliedTiles;
      debug.logged_in = true;
      debug.name = m.name;
      debug.game = game;
      // Messages that arrived with login_ok, handed over in order.
      for (const e of early) { const h = conn.handlers.get(e.t); if (h) h(e); }
    });
    const suppliedTiles = await supplied;
    try {
      await conn.open();
      conn.send({ t: 'login', name, password, version: 1 });
    } catch (e) {
      fail(e.message);
    }
  });
}

startLogin();
export { settings, DRAW };
