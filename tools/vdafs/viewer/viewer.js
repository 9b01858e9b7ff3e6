// The page of `vdafs view`: the part's glTF, inlined, drawn with three.js.
// Nodes carry their VDA-FS name and keyword; the entities' values, as
// `vdafs dump` gives them, and the legend's colours come inlined too.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

const status = document.getElementById('status');

function bytesOf(base64) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(base64.trim());
  const text = atob(base64.trim());
  const bytes = new Uint8Array(text.length);
  for (let k = 0; k < text.length; ++k) bytes[k] = text.charCodeAt(k);
  return bytes;
}

// A GLB's JSON and binary chunks.
function readGlb(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.byteLength < 20 || view.getUint32(0, true) !== 0x46546c67) throw new Error('the part is no GLB');
  const jsonLength = view.getUint32(12, true);
  const json = JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + jsonLength)));
  let bin = new Uint8Array(0);
  const at = 20 + jsonLength;
  if (at + 8 <= bytes.byteLength) bin = bytes.subarray(at + 8, at + 8 + view.getUint32(at, true));
  return { json, bin };
}

function accessorArray(gltf, bin, index) {
  const a = gltf.accessors[index];
  const v = gltf.bufferViews[a.bufferView];
  const width = a.type === 'VEC3' ? 3 : 1;
  const start = bin.byteOffset + (v.byteOffset || 0) + (a.byteOffset || 0);
  const buffer = bin.buffer.slice(start, start + a.count * width * 4);  // aligned copies
  return a.componentType === 5125 ? new Uint32Array(buffer) : new Float32Array(buffer);
}

// The edges a face's triangles use once: its outline, drawn over the shading.
function outlineOf(positions, indices) {
  const count = new Map();
  const key = (a, b) => (a < b ? a * 4294967296 + b : b * 4294967296 + a);
  for (let t = 0; t < indices.length; t += 3)
    for (let k = 0; k < 3; ++k) {
      const e = key(indices[t + k], indices[t + ((k + 1) % 3)]);
      count.set(e, (count.get(e) || 0) + 1);
    }
  const lines = [];
  for (const [e, n] of count) {
    if (n !== 1) continue;
    const a = Math.floor(e / 4294967296), b = e % 4294967296;
    lines.push(positions[3 * a], positions[3 * a + 1], positions[3 * a + 2], positions[3 * b], positions[3 * b + 1], positions[3 * b + 2]);
  }
  return new Float32Array(lines);
}

function showHeader(asset) {
  const extras = (asset && asset.extras) || {};
  const rows = [];
  const add = (label, value) => {
    if (value !== undefined && value !== '' && value !== 'Unknown') rows.push([label, String(value)]);
  };
  add('VDA-FS version', extras.vda_version);
  for (const group of ['part', 'sender', 'receiver'])
    for (const [k, v] of Object.entries(extras[group] || {})) add(`${group} ${k.replace('_', ' ')}`, v);
  add('linear tolerance', extras.linear_tolerance);
  add('angular tolerance', extras.angular_tolerance);
  add('units', extras.units);
  add('file', extras.source);
  const table = document.getElementById('fields');
  for (const [label, value] of rows) {
    const tr = table.insertRow();
    tr.insertCell().textContent = label;
    tr.insertCell().textContent = value;
  }
}

function main() {
  const { json: gltf, bin } = readGlb(bytesOf(document.getElementById('vda-part').textContent));
  const colours = JSON.parse(document.getElementById('vda-colours').textContent);
  // The values are read on the first click: a large part opens sooner.
  let valuesByName = null;
  const valuesOf = (name) => {
    if (!valuesByName) {
      valuesByName = new Map();
      for (const v of JSON.parse(document.getElementById('vda-values').textContent))
        if (!valuesByName.has(v.name)) valuesByName.set(v.name, v);
    }
    return valuesByName.get(name);
  };
  const colourOf = (keyword) => (colours.find((c) => c.keyword === keyword) || { rgb: '#1f6fb2' }).rgb;
  showHeader(gltf.asset);

  const container = document.getElementById('view');
  const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio || 1);
  renderer.setSize(container.clientWidth, container.clientHeight);
  renderer.setClearColor(0xf4f4f2);
  container.appendChild(renderer.domElement);
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(35, container.clientWidth / container.clientHeight, 0.01, 1e7);
  camera.up.set(0, 0, 1);  // VDA-FS parts stand on z
  scene.add(new THREE.HemisphereLight(0xffffff, 0x666666, 2.2));
  const sun = new THREE.DirectionalLight(0xffffff, 1.4);
  scene.add(sun);
  scene.add(camera);
  camera.add(sun);
  sun.position.set(0.3, 0.5, 1);

  const byKeyword = new Map();  // keyword -> objects to toggle
  const pickable = [];
  const box = new THREE.Box3();
  const keep = (keyword, object) => {
    if (!byKeyword.has(keyword)) byKeyword.set(keyword, []);
    byKeyword.get(keyword).push(object);
    scene.add(object);
  };
  for (const node of gltf.nodes || []) {
    const keyword = (node.extras && node.extras.keyword) || '';
    const colour = new THREE.Color(colourOf(keyword));
    for (const p of gltf.meshes[node.mesh].primitives) {
      const geometry = new THREE.BufferGeometry();
      const positions = accessorArray(gltf, bin, p.attributes.POSITION);
      geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
      let object;
      if (p.mode === 4) {
        const indices = accessorArray(gltf, bin, p.indices);
        geometry.setIndex(new THREE.BufferAttribute(indices, 1));
        geometry.setAttribute('normal', new THREE.BufferAttribute(accessorArray(gltf, bin, p.attributes.NORMAL), 3));
        object = new THREE.Mesh(geometry, new THREE.MeshStandardMaterial({
          color: colour, side: THREE.DoubleSide, roughness: 0.7, metalness: 0.05,
          polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1 }));
        const edges = new THREE.BufferGeometry();
        edges.setAttribute('position', new THREE.BufferAttribute(outlineOf(positions, indices), 3));
        const outline = new THREE.LineSegments(edges, new THREE.LineBasicMaterial({ color: 0x202020 }));
        outline.userData = { name: node.name, keyword };
        keep(keyword, outline);
      } else if (p.mode === 3) {
        object = new THREE.Line(geometry, new THREE.LineBasicMaterial({ color: colour }));
      } else {
        object = new THREE.Points(geometry, new THREE.PointsMaterial({ color: colour, size: 6, sizeAttenuation: false }));
      }
      object.userData = { name: node.name, keyword };
      geometry.computeBoundingBox();
      box.union(geometry.boundingBox);
      pickable.push(object);
      keep(keyword, object);
    }
  }

  const controls = new OrbitControls(camera, renderer.domElement);
  controls.enableDamping = false;
  const fit = () => {
    const size = box.isEmpty() ? new THREE.Vector3(1, 1, 1) : box.getSize(new THREE.Vector3());
    const centre = box.isEmpty() ? new THREE.Vector3() : box.getCenter(new THREE.Vector3());
    const radius = Math.max(size.length() / 2, 1e-6);
    const distance = radius / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2)) * 1.05;
    const direction = new THREE.Vector3(1, -1, 0.8).normalize();
    camera.position.copy(centre).addScaledVector(direction, distance);
    camera.near = distance / 1000;
    camera.far = distance * 10;
    camera.updateProjectionMatrix();
    controls.target.copy(centre);
    controls.update();
  };

  // The legend: keywords in render's order, each a toggle.
  const legend = document.getElementById('legend');
  for (const c of colours) {
    if (!byKeyword.has(c.keyword)) continue;
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = true;
    box.dataset.keyword = c.keyword;
    box.addEventListener('change', () => {
      for (const o of byKeyword.get(c.keyword)) o.visible = box.checked;
      render();
    });
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = c.rgb;
    label.append(box, swatch, `${c.keyword} (${byKeyword.get(c.keyword).filter((o) => !(o instanceof THREE.LineSegments)).length})`);
    legend.append(label);
  }
  const fitButton = document.createElement('button');
  fitButton.textContent = 'Fit to the part';
  fitButton.addEventListener('click', () => { fit(); render(); });
  legend.append(fitButton);

  // Pointing names an entity; clicking shows its values.
  const raycaster = new THREE.Raycaster();
  const hover = document.getElementById('hover');
  const pick = (x, y) => {
    const rect = renderer.domElement.getBoundingClientRect();
    const pointer = new THREE.Vector2(((x - rect.left) / rect.width) * 2 - 1, -((y - rect.top) / rect.height) * 2 + 1);
    raycaster.setFromCamera(pointer, camera);
    // Curves and points are within reach four pixels off, at the depth of
    // the orbit's centre.
    const pixel = 2 * camera.position.distanceTo(controls.target) * Math.tan(THREE.MathUtils.degToRad(camera.fov / 2)) / rect.height;
    raycaster.params.Line.threshold = 4 * pixel;
    raycaster.params.Points.threshold = 4 * pixel;
    const hits = raycaster.intersectObjects(pickable.filter((o) => o.visible), false);
    if (!hits.length) return null;
    // A curve or point within reach goes before the face behind it.
    const near = hits.find((h) => !(h.object instanceof THREE.Mesh) && h.distance <= hits[0].distance * 1.02);
    return (near || hits[0]).object.userData;
  };
  renderer.domElement.addEventListener('pointermove', (event) => {
    const hit = pick(event.clientX, event.clientY);
    if (!hit) {
      hover.style.display = 'none';
      return;
    }
    hover.textContent = `${hit.name} (${hit.keyword})`;
    hover.style.left = `${event.clientX + 12}px`;
    hover.style.top = `${event.clientY + 12}px`;
    hover.style.display = 'block';
  });
  let down = null;
  renderer.domElement.addEventListener('pointerdown', (event) => { down = [event.clientX, event.clientY]; });
  renderer.domElement.addEventListener('pointerup', (event) => {
    if (!down || Math.hypot(event.clientX - down[0], event.clientY - down[1]) > 4) return;  // a drag orbits
    select(pick(event.clientX, event.clientY));
  });
  const select = (hit) => {
    const panel = document.getElementById('selection');
    if (!hit) {
      panel.style.display = 'none';
      return;
    }
    document.getElementById('selected-name').textContent = hit.name;
    document.getElementById('selected-keyword').textContent = hit.keyword;
    document.getElementById('selected-values').textContent = JSON.stringify(valuesOf(hit.name) || {}, null, 2);
    panel.style.display = 'block';
  };

  const render = () => renderer.render(scene, camera);
  controls.addEventListener('change', render);
  window.addEventListener('resize', () => {
    camera.aspect = container.clientWidth / container.clientHeight;
    camera.updateProjectionMatrix();
    renderer.setSize(container.clientWidth, container.clientHeight);
    render();
  });
  fit();
  render();
  const triangles = pickable.reduce((n, o) => n + (o instanceof THREE.Mesh ? o.geometry.index.count / 3 : 0), 0);
  status.textContent = `${(gltf.nodes || []).length} entities, ${triangles} triangles`;

  // For tests and scripts: where on the screen a named entity shows, and
  // whether the page is drawn.
  window.vdaView = {
    ready: true,
    entities: (gltf.nodes || []).length,
    // A point of the named face near its middle on the screen where a
    // click picks that face (the middle itself may be a hole).
    screenPointOf(name) {
      const object = pickable.find((o) => o.userData.name === name && o instanceof THREE.Mesh);
      if (!object) return null;
      const p = object.geometry.attributes.position, index = object.geometry.index;
      const rect = renderer.domElement.getBoundingClientRect();
      const triangles = index.count / 3, step = Math.max(1, Math.floor(triangles / 4000));
      const candidates = [];
      const a = new THREE.Vector3(), b = new THREE.Vector3(), c = new THREE.Vector3();
      let sx = 0, sy = 0;
      for (let t = 0; t < triangles; t += step) {
        a.fromBufferAttribute(p, index.getX(3 * t));
        b.fromBufferAttribute(p, index.getX(3 * t + 1));
        c.fromBufferAttribute(p, index.getX(3 * t + 2));
        const s = a.add(b).add(c).divideScalar(3).project(camera);
        const point = { x: rect.left + (s.x + 1) / 2 * rect.width, y: rect.top + (1 - s.y) / 2 * rect.height };
        sx += point.x, sy += point.y;
        candidates.push(point);
      }
      const mx = sx / candidates.length, my = sy / candidates.length;
      candidates.sort((u, v) => Math.hypot(u.x - mx, u.y - my) - Math.hypot(v.x - mx, v.y - my));
      for (const point of candidates.slice(0, 400)) {
        const hit = pick(point.x, point.y);
        if (hit && hit.name === name) return point;
      }
      return null;
    },
  };
}

try {
  main();
} catch (e) {
  status.textContent = `the part could not be shown: ${e.message}`;
  console.error(e);
}
