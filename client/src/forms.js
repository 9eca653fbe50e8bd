// The form language of docs/forms.md drawn as HTML: a form is a row of
// elements name[arg;arg;...]; positions and sizes are in slot units.
// Inventory lists move items with inv_move: press on a stack and release on
// another slot (dragging), or click to pick up and click to put down; the
// right button takes half a stack (splitting). Fields go back with "fields".

const UNIT = 48;

// Splits the form into elements, each a list of arguments, each a list of
// the parts a "," separates; backslash escapes are removed.
export function parseForm(text) {
  const out = [];
  let i = 0;
  while (i < text.length) {
    const open = text.indexOf('[', i);
    if (open < 0) break;
    const name = text.slice(i, open).trim();
    let j = open + 1, arg = '', part = [], args = [];
    for (; j < text.length; j++) {
      const ch = text[j];
      if (ch === '\\' && j + 1 < text.length) { arg += text[++j]; continue; }
      if (ch === ']') break;
      if (ch === ';') { part.push(arg); args.push(part); part = []; arg = ''; continue; }
      if (ch === ',') { part.push(arg); arg = ''; continue; }
      arg += ch;
    }
    part.push(arg); args.push(part);
    out.push({ name, args });
    i = j + 1;
  }
  return out;
}

// "default:dirt 5 0" -> { name, count, wear }
export function parseItem(s) {
  if (!s) return null;
  const [name, count, wear] = s.trim().split(/\s+/);
  if (!name) return null;
  return { name, count: count ? Number(count) : 1, wear: wear ? Number(wear) : 0 };
}

const num = (s) => Number(s || 0);
const joined = (a) => (a || []).join(',');

export class FormView {
  constructor(ui, name, text, isInventory) {
    this.ui = ui; this.name = name; this.text = text; this.isInventory = isInventory;
    this.elements = parseForm(text);
    this.values = {};
    this.held = null;   // { loc, list, index, count }
    this.root = document.getElementById('overlay');
    this.root.hidden = false;
    this.root.onmousedown = (e) => { if (e.target === this.root) this.ui.closeForm(true); };
    this.pos = null;
    const m = /^nodemeta:(-?\d+),(-?\d+),(-?\d+)$/.exec(name);
    if (m) this.pos = [Number(m[1]), Number(m[2]), Number(m[3])];
  }
  close() { this.root.hidden = true; this.root.innerHTML = ''; }

  location(loc) {
    if (loc === 'current_player' || loc === 'current_name') return 'current_player';
    // "context" and "current_name" are the node whose form this is.
    if ((loc === 'context' || loc === 'current_name') && this.pos) return `nodemeta:${this.pos.join(',')}`;
    return loc;
  }

  // Node and detached inventories a shown form names come from the server
  // (an `inventory` with its location) while the form is open.
  listItems(loc, list) {
    if (loc === 'current_player') return this.ui.lists[list] || [];
    const key = `${loc}/${list}`;
    return (this.ui.remoteLists && this.ui.remoteLists[key]) || [];
  }

  submit(extra = {}) {
    const fields = { ...this.values, ...extra };
    const m = { t: 'fields', form: this.name, fields };
    if (this.pos) m.pos = this.pos;
    this.ui.game.conn.send(m);
  }

  move(from, to, count) {
    this.ui.game.conn.send({ t: 'inv_move', from: { loc: from.loc, list: from.list, index: from.index }, to: { loc: to.loc, list: to.list, index: to.index }, count });
    // What this client shows of a node's lists, until the server's word.
    this.ui.remoteLists = this.ui.remoteLists || {};
    const src = from.loc === 'current_player' ? null : (this.ui.remoteLists[`${from.loc}/${from.list}`] ||= []);
    const dst = to.loc === 'current_player' ? null : (this.ui.remoteLists[`${to.loc}/${to.list}`] ||= []);
    if (dst) {
      const it = parseItem((from.loc === 'current_player' ? this.ui.lists[from.list] || [] : src)[from.index]);
      if (it) { const had = parseItem(dst[to.index]); dst[to.index] = `${it.name} ${(had && had.name === it.name ? had.count : 0) + count}`; }
    }
    if (src) {
      const it = parseItem(src[from.index]);
      if (it) src[from.index] = it.count - count > 0 ? `${it.name} ${it.count - count}` : '';
    }
    window.tolvane.moves = (window.tolvane.moves || 0) + 1;
  }

  render() {
    const root = this.root;
    root.innerHTML = '';
    const box = document.createElement('div');
    box.className = 'form';
    box.dataset.form = this.name || 'inventory';
    let w = 8, h = 6;
    for (const e of this.elements) if (e.name === 'size') { w = num(e.args[0][0]); h = num(e.args[0][1]); }
    box.style.width = `${w * UNIT}px`;
    box.style.height = `${h * UNIT}px`;
    const place = (el, a, b) => {
      el.classList.add('el');
      el.style.left = `${num(a[0]) * UNIT}px`; el.style.top = `${num(a[1]) * UNIT}px`;
      if (b) { el.style.width = `${num(b[0]) * UNIT}px`; el.style.height = `${num(b[1]) * UNIT}px`; }
      box.appendChild(el);
      return el;
    };
    let autoY = 0.5;
    for (const { name, args } of this.elements) {
      switch (name) {
        case 'label': { const d = document.createElement('div'); d.className = 'label'; d.textContent = joined(args[1]); place(d, args[0]); break; }
        case 'image': { const c = this.ui.iconFromTile(joined(args[2])); place(c, args[0], args[1]); break; }
        case 'list': {
          const loc = this.location(joined(args[0])), list = joined(args[1]);
          const [cols, rows] = [num(args[3][0]), num(args[3][1])];
          const start = num(joined(args[4]));
          const grid = document.createElement('div');
          grid.className = 'list';
          grid.dataset.list = list;
          grid.dataset.loc = loc;
          grid.style.gridTemplateColumns = `repeat(${cols}, 44px)`;
          const items = this.listItems(loc, list);
          for (let i = 0; i < cols * rows; i++) {
            const index = start + i;
            const s = this.ui.slotElement(items[index] || '', false);
            s.dataset.index = index;
            s.onmousedown = (e) => { e.preventDefault(); this.press({ loc, list, index }, items[index], e.button === 2); };
            s.onmouseup = (e) => { e.preventDefault(); this.release({ loc, list, index }, items[index]); };
            s.oncontextmenu = (e) => e.preventDefault();
            grid.appendChild(s);
          }
          place(grid, args[2]);
          break;
        }
        case 'field': case 'pwdfield': case 'textarea': {
          const positioned = args.length >= 5 || name === 'pwdfield';
          const [fname, label, def] = positioned ? [joined(args[2]), joined(args[3]), joined(args[4])] : [joined(args[0]), joined(args[1]), joined(args[2])];
          const wrap = document.createElement('label');
          wrap.textContent = label;
          const input = document.createElement(name === 'textarea' ? 'textarea' : 'input');
          if (name !== 'textarea') input.type = name === 'pwdfield' ? 'password' : 'text';
          input.name = fname;
          input.value = this.values[fname] ?? (name === 'pwdfield' ? '' : def || '');
          this.values[fname] = input.value;
          input.oninput = () => { this.values[fname] = input.value; };
          input.onkeydown = (e) => {
            if (e.key === 'Enter' && name !== 'textarea') { this.submit({ key_enter: 'true', key_enter_field: fname }); this.ui.closeForm(false); }
            e.stopPropagation();
          };
          wrap.appendChild(input);
          if (positioned) place(wrap, args[0], args[1]);
          else { wrap.style.display = 'block'; place(wrap, ['0.5', String(autoY)], [String(w - 1), '1']); autoY += 1.2; }
          break;
        }
        case 'button': case 'button_exit': case 'image_button': case 'image_button_exit': case 'item_image_button': {
          const img = name.includes('image');
          const fname = joined(args[img ? 3 : 2]), label = joined(args[img ? 4 : 3]);
          const b = document.createElement('button');
          b.textContent = label || fname;
          b.name = fname;
          b.onclick = () => {
            const exit = name.endsWith('_exit');
            this.submit(exit ? { [fname]: label, quit: 'true' } : { [fname]: label });
            if (exit) this.ui.closeForm(false);
          };
          place(b, args[0], args[1]);
          break;
        }
        case 'checkbox': {
          const fname = joined(args[1]);
          const l = document.createElement('label');
          const c = document.createElement('input');
          c.type = 'checkbox';
          c.checked = this.values[fname] ? this.values[fname] === 'true' : joined(args[3]) === 'true';
          c.onchange = () => { this.values[fname] = String(c.checked); this.submit({ [fname]: String(c.checked) }); };
          l.append(c, joined(args[2]));
          place(l, args[0]);
          break;
        }
        case 'dropdown': {
          const fname = joined(args[2]);
          const s = document.createElement('select');
          for (const it of args[3]) { const o = document.createElement('option'); o.textContent = it; s.appendChild(o); }
          s.selectedIndex = Math.max(0, num(joined(args[4])) - 1);
          this.values[fname] = s.value;
          s.onchange = () => { this.values[fname] = s.value; };
          place(s, args[0], [args[1][0], '0.6']);
          break;
        }
        case 'textlist': case 'table': {
          const fname = joined(args[2]);
          const d = document.createElement('div');
          d.style.overflow = 'auto'; d.style.background = '#111';
          args[3].forEach((line, i) => {
            const r = document.createElement('div');
            r.textContent = line.replace(/^#[0-9a-fA-F]{6}/, '');
            r.onclick = () => this.submit({ [fname]: `CHG:${i + 1}` });
            r.ondblclick = () => this.submit({ [fname]: `DCL:${i + 1}` });
            d.appendChild(r);
          });
          place(d, args[0], args[1]);
          break;
        }
        default: break;   // size, listring, bgcolor and the like change nothing drawn here
      }
    }
    root.appendChild(box);
  }

  press(slot, itemString, half) {
    if (this.held) return;
    const it = parseItem(itemString);
    if (!it) return;
    this.held = { ...slot, count: half ? Math.ceil(it.count / 2) : it.count, name: it.name, pressedAt: slot };
  }

  release(slot, itemString) {
    const h = this.held;
    if (!h) return;
    const same = h.loc === slot.loc && h.list === slot.list && h.index === slot.index;
    if (same) return;   // a click: the stack stays picked up until the next click on a slot
    this.held = null;
    this.move(h, slot, h.count);
    this.render();
  }
}

document.addEventListener('mouseup', () => {});
export { UNIT };
