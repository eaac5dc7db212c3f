// SPDX-License-Identifier: MIT
// The page's side of the web build: WebGL 2 on the canvas #canvas, the
// browser's events handed to GLUT's callbacks, the pop-up menu, and the end
// of the program shown in #status.

mergeInto(LibraryManager.library, {
  $Page: {
    canvas: null,
    gl: null,
    pointSize: null,
    resizes: null,
    menu: null,
    menuButton: -1,
    frames: 0,
    redisplay: false,
    reshape: true,
    ended: false,
    pointer: [0, 0],
    pressTimer: 0,
    listeners: [],

    // GLUT's special keys by KeyboardEvent.key; other keys of one character
    // are GLUT's ordinary keys, as are these by their codes.
    specialKeys: {
      F1: 1, F2: 2, F3: 3, F4: 4, F5: 5, F6: 6, F7: 7, F8: 8, F9: 9, F10: 10, F11: 11, F12: 12,
      ArrowLeft: 100, ArrowUp: 101, ArrowRight: 102, ArrowDown: 103,
      PageUp: 104, PageDown: 105, Home: 106, End: 107, Insert: 108,
    },
    namedKeys: { Backspace: 8, Tab: 9, Enter: 13, Escape: 27, Delete: 127 },
    // A touch held this long opens the menu, as a right click does.
    longPressMs: 500,

    vertexShader: '#version 300 es\n' +
      'in vec4 position;\nin vec4 color;\nuniform float pointSize;\nout vec4 shade;\n' +
      'void main() { gl_Position = position; gl_PointSize = pointSize; shade = color; }\n',
    fragmentShader: '#version 300 es\nprecision highp float;\n' +
      'in vec4 shade;\nout vec4 fragment;\nvoid main() { fragment = shade; }\n',

    status: function (text) {
      var element = document.getElementById('status');
      if (element) element.textContent = text;
    },

    listen: function (target, type, handler, options) {
      target.addEventListener(type, handler, options);
      Page.listeners.push([target, type, handler, options]);
    },

    // Calls into the program; its exit(), which ends it there, ends the page's
    // part too, and so does any other failure.
    call: function (name, args) {
      if (Page.ended) return;
      try {
        Module['_' + name].apply(null, args || []);
      } catch (e) {
        if (e && e.name === 'ExitStatus') Page.end('quendal ended: exit status ' + e.status);
        else if (e !== 'unwind') { Page.end('quendal stopped: ' + e); throw e; }
      }
    },

    end: function (text) {
      Page.ended = true;
      Page.listeners.forEach(function (l) { l[0].removeEventListener(l[1], l[2], l[3]); });
      Page.listeners = [];
      if (Page.resizes) Page.resizes.disconnect();
      Page.closeMenu();
      clearTimeout(Page.pressTimer);
      Page.canvas.removeAttribute('tabindex');
      Page.canvas.setAttribute('aria-disabled', 'true');
      Page.status(text);
    },

    makeResources: function () {
      var gl = Page.gl;
      var compile = function (type, source) {
        var shader = gl.createShader(type);
        gl.shaderSource(shader, source);
        gl.compileShader(shader);
        return shader;
      };
      var program = gl.createProgram();
      gl.attachShader(program, compile(gl.VERTEX_SHADER, Page.vertexShader));
      gl.attachShader(program, compile(gl.FRAGMENT_SHADER, Page.fragmentShader));
      gl.bindAttribLocation(program, 0, 'position');
      gl.bindAttribLocation(program, 1, 'color');
      gl.linkProgram(program);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS) && !gl.isContextLost())
        throw new Error('WebGL cannot link the drawing program: ' + gl.getProgramInfoLog(program));
      gl.useProgram(program);
      Page.pointSize = gl.getUniformLocation(program, 'pointSize');
      gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
      gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, gl.createBuffer());
      gl.enableVertexAttribArray(0);
      gl.enableVertexAttribArray(1);
      gl.vertexAttribPointer(0, 4, gl.FLOAT, false, 32, 0);
      gl.vertexAttribPointer(1, 4, gl.FLOAT, false, 32, 16);
      gl.disable(gl.DITHER);
    },

    // The window is the canvas as the page lays it out, and its drawing
    // buffer has that size in device pixels, so that the picture is as sharp
    // as the screen.
    fitCanvas: function () {
      var ratio = window.devicePixelRatio || 1;
      var width = Math.round(Page.canvas.clientWidth * ratio);
      var height = Math.round(Page.canvas.clientHeight * ratio);
      if (Page.canvas.width !== width || Page.canvas.height !== height) {
        Page.canvas.width = width;
        Page.canvas.height = height;
        Page.reshape = true;
        Page.post();
      }
    },

    watchPixelRatio: function () {
      var query = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
      var changed = function () {
        query.removeEventListener('change', changed);
        if (Page.ended) return;
        Page.fitCanvas();
        Page.watchPixelRatio();
      };
      query.addEventListener('change', changed);
    },

    post: function () {
      if (Page.redisplay || Page.ended) return;
      Page.redisplay = true;
      requestAnimationFrame(Page.frame);
    },

    frame: function () {
      Page.redisplay = false;
      if (Page.ended || Page.gl.isContextLost()) return;
      if (Page.reshape) {
        Page.reshape = false;
        Page.call('quendalReshape', [Page.canvas.width, Page.canvas.height]);
      }
      Page.call('quendalDisplay');
    },

    // Where the pointer is in the window, in its pixels from the top left,
    // as GLUT's callbacks are given it.
    track: function (event) {
      var box = Page.canvas.getBoundingClientRect();
      var ratio = Page.canvas.width / (box.width || 1);
      Page.pointer = [Math.round((event.clientX - box.left) * ratio),
        Math.round((event.clientY - box.top) * ratio)];
    },

    key: function (event) {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      if (Page.menu.style.display !== 'none') { Page.menuKey(event); return; }
      var special = Page.specialKeys[event.key];
      var code = Page.namedKeys[event.key];
      if (code === undefined && Array.from(event.key).length === 1) code = event.key.codePointAt(0);
      if (special !== undefined) Page.call('quendalSpecial', [special, Page.pointer[0], Page.pointer[1]]);
      else if (code !== undefined && code < 256) Page.call('quendalKeyboard', [code, Page.pointer[0], Page.pointer[1]]);
      else return;
      event.preventDefault();
    },

    // The menu is a list of buttons over the page, at the pointer.
    openMenu: function (clientX, clientY) {
      if (Page.ended || Page.menu.childElementCount === 0) return;
      var menu = Page.menu;
      menu.style.display = 'block';
      var x = Math.min(clientX, document.documentElement.clientWidth - menu.offsetWidth);
      var y = Math.min(clientY, document.documentElement.clientHeight - menu.offsetHeight);
      menu.style.left = (Math.max(x, 0) + window.scrollX) + 'px';
      menu.style.top = (Math.max(y, 0) + window.scrollY) + 'px';
      menu.firstChild.focus();
    },

    closeMenu: function () {
      if (Page.menu && Page.menu.style.display !== 'none') {
        Page.menu.style.display = 'none';
        Page.canvas.focus();
      }
    },

    menuKey: function (event) {
      var items = Array.from(Page.menu.children);
      var at = items.indexOf(document.activeElement);
      if (event.key === 'Escape') Page.closeMenu();
      else if (event.key === 'ArrowDown') items[(at + 1) % items.length].focus();
      else if (event.key === 'ArrowUp') items[(at + items.length - 1) % items.length].focus();
      else if ((event.key === 'Enter' || event.key === ' ') && at >= 0) items[at].click();
      else return;
      event.preventDefault();
    },

    choose: function (value) {
      Page.closeMenu();
      Page.call('quendalMenu', [value]);
    },

    pointerDown: function (event) {
      Page.track(event);
      if (event.pointerType === 'touch' && Page.menuButton === 2) {
        clearTimeout(Page.pressTimer);
        Page.pressTimer = setTimeout(function () { Page.openMenu(event.clientX, event.clientY); },
          Page.longPressMs);
      } else if (event.button === Page.menuButton) {
        event.preventDefault();
        Page.openMenu(event.clientX, event.clientY);
      }
    },

    pointerUp: function () { clearTimeout(Page.pressTimer); },

    // A press anywhere but on the menu closes it, unless it is the press
    // that opened it.
    outside: function (event) {
      var opening = event.target === Page.canvas && event.button === Page.menuButton;
      if (!Page.menu.contains(event.target) && !opening) Page.closeMenu();
    },
  },

  pageCreateWindow__deps: ['$Page'],
  pageCreateWindow: function (title, width, height) {
    var canvas = document.getElementById('canvas');
    Page.canvas = canvas;
    document.title = UTF8ToString(title);
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.tabIndex = 0;
    Page.gl = canvas.getContext('webgl2', {
      alpha: false, depth: true, stencil: false, antialias: false, preserveDrawingBuffer: false,
    });
    if (!Page.gl) {
      Page.status('quendal cannot start: this browser gives the page no WebGL 2');
      throw new Error('no WebGL 2');
    }
    Page.makeResources();
    Page.fitCanvas();
    var menu = document.createElement('div');
    menu.id = 'menu';
    menu.setAttribute('role', 'menu');
    menu.setAttribute('aria-label', UTF8ToString(title));
    menu.style.display = 'none';
    document.body.appendChild(menu);
    Page.menu = menu;
  },

  pageAddMenuEntry__deps: ['$Page'],
  pageAddMenuEntry: function (label, value) {
    var item = document.createElement('div');
    item.setAttribute('role', 'menuitem');
    item.tabIndex = -1;
    item.textContent = UTF8ToString(label);
    item.addEventListener('click', function () { Page.choose(value); });
    // The entry under the pointer is the one the keys would take.
    item.addEventListener('pointerenter', function () { item.focus(); });
    Page.menu.appendChild(item);
  },

  pageAttachMenu__deps: ['$Page'],
  pageAttachMenu: function (button) { Page.menuButton = button; },

  pagePostRedisplay__deps: ['$Page'],
  pagePostRedisplay: function () { Page.post(); },

  pageSwapBuffers__deps: ['$Page'],
  pageSwapBuffers: function () {
    Page.frames++;
    Page.canvas.dataset.frames = Page.frames;
  },

  pageSubmit__deps: ['$Page'],
  pageSubmit: function (vertices, floatCount, indices, indexCount, commands, commandCount) {
    var gl = Page.gl;
    if (gl.isContextLost()) return;
    gl.bufferData(gl.ARRAY_BUFFER, HEAPF32.subarray(vertices >> 2, (vertices >> 2) + floatCount),
      gl.STREAM_DRAW);
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, HEAPU32.subarray(indices >> 2, (indices >> 2) + indexCount),
      gl.STREAM_DRAW);
    for (var i = 0; i < commandCount; i++) {
      var at = (commands >> 2) + i * 14;
      var kind = HEAP32[at];
      if (kind === -1) {
        gl.clearColor(HEAPF32[at + 9], HEAPF32[at + 10], HEAPF32[at + 11], HEAPF32[at + 12]);
        gl.clear(HEAP32[at + 13]);
        continue;
      }
      gl.viewport(HEAP32[at + 4], HEAP32[at + 5], HEAP32[at + 6], HEAP32[at + 7]);
      if (HEAP32[at + 3]) gl.enable(gl.DEPTH_TEST);
      else gl.disable(gl.DEPTH_TEST);
      gl.uniform1f(Page.pointSize, HEAPF32[at + 8]);
      gl.drawElements(kind, HEAP32[at + 2], gl.UNSIGNED_INT, HEAP32[at + 1] * 4);
    }
  },

  pageMainLoop__deps: ['$Page'],
  pageMainLoop: function () {
    var canvas = Page.canvas;
    Page.listen(window, 'keydown', Page.key);
    Page.listen(canvas, 'pointerdown', Page.pointerDown);
    Page.listen(canvas, 'pointermove', Page.track);
    Page.listen(canvas, 'pointerup', Page.pointerUp);
    Page.listen(canvas, 'pointercancel', Page.pointerUp);
    Page.listen(canvas, 'contextmenu', function (event) {
      event.preventDefault();
      if (Page.menuButton === 2 && Page.menu.style.display === 'none') Page.openMenu(event.clientX, event.clientY);
    });
    Page.listen(document, 'pointerdown', Page.outside);
    // A lost context comes back empty: the drawing program and buffer are
    // made again, and the program draws its frame anew from its own state.
    Page.listen(canvas, 'webglcontextlost', function (event) { event.preventDefault(); });
    Page.listen(canvas, 'webglcontextrestored', function () {
      Page.makeResources();
      Page.post();
    });
    Page.watchPixelRatio();
    // A page that lays the canvas out anew, larger or smaller, resizes the window.
    Page.resizes = new ResizeObserver(function () { Page.fitCanvas(); });
    Page.resizes.observe(canvas);
    Page.status('quendal is running: right-click the picture for its menu, h for help');
    canvas.focus();
    Page.reshape = true;
    Page.post();
  },
});
