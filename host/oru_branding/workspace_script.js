// Loading cover of the design editor: a branded screen until the editor has really rendered.
// Runs in the 奥设计 window's own script world at the start of every top-frame document.
(function () {
  'use strict';
  // Location has no user name or password of its own; the full address does.
  function noUserInfo() {
    var address = new URL(location.href);
    return address.username === '' && address.password === '';
  }
  var ROOT = 'data-velmo-oru-workspace';
  var IDS = {
    style: 'velmo-oru-workspace-loading-style',
    overlay: 'velmo-oru-workspace-loading',
    icon: 'velmo-oru-workspace-icon',
  };
  var MINIMUM_VISIBLE_MS = 680;
  var READY_STABLE_MS = 760;
  var LONG_WAIT_MS = 8000;
  var MAXIMUM_WAIT_MS = 20000;
  var CHECK_MS = 100;
  var FADE_MS = 380;
  var LOADING_TITLE = '奥设计 · 正在加载';
  var TITLE = '奥设计';
  var EDITOR_HOST = '__VELMO_ORU_EDITOR_HOST__';
  var LOGO = '__VELMO_LOGO_DATA_URI__';
  var BUSY_SELECTORS =
    '.el-loading-mask, .ivu-spin-fullscreen, .ant-spin-spinning, .loading-mask, .global-loading, ' +
    '[class*="loading-page"], [class*="page-loading"], [aria-busy="true"], progress, [role="progressbar"]';
  var WORKSPACE_SELECTORS =
    '[id*="editor"], [id*="workspace"], [class*="editor-container"], [class*="editor-main"], ' +
    '[class*="workspace"], [class*="canvas-container"], [class*="viewport"]';
  var CONTROL_SELECTORS = 'button, input, [role="button"], [tabindex], [class*="tool-item"]';

  function trusted() {
    var metadata = globalThis.__VELMO_WINDOW_METADATA__;
    return (
      !!metadata &&
      metadata.label === 'ai-oru-design' &&
      window.top === window &&
      location.protocol === 'https:' &&
      noUserInfo() &&
      location.hostname === EDITOR_HOST &&
      (location.port === '' || location.port === '443') &&
      (location.pathname === '/editor/design' || location.pathname.indexOf('/editor/design/') === 0)
    );
  }
  if (!trusted()) return;

  var started = Date.now();
  var renderedSince = 0;
  var lastMutation = Date.now();
  var drawnConfirmed = false;
  var confirming = false;
  var finished = false;
  var checkTimer = 0;
  var longWaitTimer = 0;
  var maximumTimer = 0;
  var fadeTimer = 0;
  var observer = null;

  var STYLE = [
    '#' +
      IDS.overlay +
      '{position:fixed;inset:0;z-index:2147483647;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:18px;background:#171512;color:#f8f7f3;font-family:"PingFang SC","Microsoft YaHei","Noto Sans CJK SC",sans-serif;opacity:1;transition:opacity ' +
      FADE_MS +
      'ms ease}',
    '#' + IDS.overlay + '[data-fading]{opacity:0}',
    '#' + IDS.overlay + ' img{width:180px;filter:brightness(0) invert(1)}',
    '#' + IDS.overlay + ' svg{width:220px;height:140px}',
    '#' + IDS.overlay + ' .velmo-scan{animation:velmo-scan 1.8s ease-in-out infinite}',
    '#' + IDS.overlay + ' h2{margin:0;font-size:22px;font-weight:600}',
    '#' + IDS.overlay + ' p{margin:0;color:rgba(248,247,243,.7);font-size:14px}',
    '#' +
      IDS.overlay +
      ' .velmo-bar{position:relative;width:220px;height:2px;overflow:hidden;background:rgba(201,154,99,.2)}',
    '#' +
      IDS.overlay +
      ' .velmo-bar::after{content:"";position:absolute;top:0;left:-40%;width:40%;height:100%;background:#c99a63;animation:velmo-bar 1.4s ease-in-out infinite}',
    '#' + IDS.overlay + ' small{font-size:11px;letter-spacing:.3em;color:#c99a63}',
    '@keyframes velmo-scan{0%{transform:translateY(0)}50%{transform:translateY(120px)}100%{transform:translateY(0)}}',
    '@keyframes velmo-bar{to{left:100%}}',
    '@media (prefers-reduced-motion:reduce){#' +
      IDS.overlay +
      ',#' +
      IDS.overlay +
      ' *{animation:none!important;transition:none!important}}',
  ].join('\n');

  var PLAN =
    '<svg viewBox="0 0 220 140" fill="none" stroke="#c99a63" stroke-width="2" aria-hidden="true">' +
    '<rect x="10" y="10" width="200" height="120"/><path d="M120 10v80M10 90h80M150 90h60"/>' +
    '<line class="velmo-scan" x1="10" y1="10" x2="210" y2="10" stroke="#f8f7f3" stroke-opacity=".5"/></svg>';

  function ensureStyle() {
    if (document.getElementById(IDS.style)) return;
    var style = document.createElement('style');
    style.id = IDS.style;
    style.textContent = STYLE;
    (document.head || document.documentElement).append(style);
  }

  function ensureOverlay() {
    if (!document.body || document.getElementById(IDS.overlay)) return;
    var overlay = document.createElement('div');
    overlay.id = IDS.overlay;
    overlay.setAttribute('role', 'status');
    overlay.setAttribute('aria-live', 'polite');
    overlay.setAttribute('aria-busy', 'true');
    overlay.setAttribute('aria-label', '正在进入设计工作台');
    var logo = document.createElement('img');
    logo.src = LOGO;
    logo.alt = 'VELMO 维尔墨';
    var heading = document.createElement('h2');
    heading.textContent = '正在进入设计工作台';
    var status = document.createElement('p');
    status.className = 'velmo-status';
    status.textContent = '正在准备空间画布与设计资源';
    var bar = document.createElement('div');
    bar.className = 'velmo-bar';
    var caption = document.createElement('small');
    caption.textContent = '空间初始化';
    overlay.append(logo);
    overlay.insertAdjacentHTML('beforeend', PLAN);
    overlay.append(heading, status, bar, caption);
    document.body.append(overlay);
  }

  function ensureBranding() {
    if (!finished && document.title !== LOADING_TITLE) document.title = LOADING_TITLE;
    var head = document.head || document.documentElement;
    if (!document.getElementById(IDS.icon)) {
      var icon = document.createElement('link');
      icon.id = IDS.icon;
      icon.rel = 'icon';
      icon.type = 'image/png';
      icon.href = LOGO;
      head.append(icon);
    }
  }

  function ownNode(node) {
    if (!node || node.nodeType !== 1) node = node && node.parentElement;
    return (
      !!node &&
      !!node.closest &&
      !!node.closest('#' + IDS.overlay + ', #' + IDS.style + ', #' + IDS.icon)
    );
  }

  function onlyOwn(record) {
    if (ownNode(record.target)) return true;
    var nodes = Array.prototype.slice
      .call(record.addedNodes)
      .concat(Array.prototype.slice.call(record.removedNodes));
    return (
      nodes.length > 0 &&
      nodes.every(function (node) {
        return (
          node.nodeType === 1 &&
          (node.id === IDS.overlay || node.id === IDS.style || node.id === IDS.icon)
        );
      })
    );
  }

  function visible(node) {
    var style = getComputedStyle(node);
    if (style.display === 'none' || style.visibility === 'hidden' || Number(style.opacity) <= 0)
      return false;
    if (node.hidden) return false;
    return !/loading|spinner|skeleton|placeholder/i.test(
      String(
        node.className && node.className.baseVal !== undefined
          ? node.className.baseVal
          : node.className,
      ),
    );
  }

  function bigEnough(node, width, height) {
    var box = node.getBoundingClientRect();
    return box.width >= width && box.height >= height;
  }

  function busy() {
    var area = window.innerWidth * window.innerHeight;
    return Array.prototype.some.call(document.querySelectorAll(BUSY_SELECTORS), function (node) {
      if (node.closest('#' + IDS.overlay)) return false;
      var style = getComputedStyle(node);
      if (style.display === 'none' || style.visibility === 'hidden' || Number(style.opacity) <= 0)
        return false;
      var box = node.getBoundingClientRect();
      return box.width >= 240 && box.height >= 160 && box.width * box.height >= 0.12 * area;
    });
  }

  function rendered() {
    if (document.readyState !== 'complete' || busy()) return false;
    var root = document.querySelector('#app') || document.querySelector('#root') || document.body;
    if (!root || root.children.length === 0) return false;
    var canvas = Array.prototype.some.call(document.querySelectorAll('canvas'), function (node) {
      return visible(node) && bigEnough(node, 320, 200) && node.width * node.height > 1;
    });
    if (canvas) return true;
    var workspace = Array.prototype.some.call(
      document.querySelectorAll(WORKSPACE_SELECTORS),
      function (node) {
        return !node.closest('#' + IDS.overlay) && visible(node) && bigEnough(node, 320, 200);
      },
    );
    if (!workspace) return false;
    var controls = Array.prototype.filter.call(
      document.querySelectorAll(CONTROL_SELECTORS),
      function (node) {
        return !node.closest('#' + IDS.overlay) && visible(node);
      },
    );
    return controls.length >= 2;
  }

  function stopAll() {
    clearTimeout(checkTimer);
    clearTimeout(longWaitTimer);
    clearTimeout(maximumTimer);
    if (observer) observer.disconnect();
  }

  function removeAll() {
    [IDS.overlay, IDS.style, IDS.icon].forEach(function (id) {
      var node = document.getElementById(id);
      if (node) node.remove();
    });
    document.documentElement.removeAttribute(ROOT);
  }

  function revealNow() {
    if (finished) return;
    finished = true;
    stopAll();
    clearTimeout(fadeTimer);
    removeAll();
    if (document.title === LOADING_TITLE) document.title = TITLE;
  }

  function finish() {
    if (finished) return;
    finished = true;
    stopAll();
    document.documentElement.setAttribute(ROOT, 'leaving');
    document.title = TITLE;
    var overlay = document.getElementById(IDS.overlay);
    if (overlay) {
      overlay.setAttribute('aria-busy', 'false');
      overlay.setAttribute('data-fading', 'true');
    }
    fadeTimer = setTimeout(function () {
      var node = document.getElementById(IDS.overlay);
      if (node) node.remove();
      var style = document.getElementById(IDS.style);
      if (style) style.remove();
      document.documentElement.removeAttribute(ROOT);
    }, FADE_MS);
  }

  function confirmDrawn() {
    if (confirming || drawnConfirmed) return;
    confirming = true;
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        confirming = false;
        drawnConfirmed = true;
      });
    });
  }

  function check() {
    checkTimer = 0;
    if (finished) return;
    try {
      if (!trusted()) {
        revealNow();
        return;
      }
      document.documentElement.setAttribute(ROOT, 'loading');
      if (!observer) {
        observer = new MutationObserver(function (records) {
          if (!records.every(onlyOwn)) lastMutation = Date.now();
        });
        observer.observe(document.documentElement, {
          childList: true,
          subtree: true,
          attributes: true,
          characterData: true,
        });
      }
      ensureStyle();
      ensureOverlay();
      ensureBranding();
      var now = Date.now();
      if (!rendered()) {
        renderedSince = 0;
        drawnConfirmed = false;
      } else {
        if (!renderedSince) renderedSince = now;
        confirmDrawn();
        if (
          drawnConfirmed &&
          now - renderedSince >= READY_STABLE_MS &&
          now - lastMutation >= READY_STABLE_MS &&
          now - started >= MINIMUM_VISIBLE_MS
        ) {
          finish();
          return;
        }
      }
    } catch {
      revealNow();
      return;
    }
    checkTimer = setTimeout(check, CHECK_MS);
  }

  longWaitTimer = setTimeout(function () {
    var status = document.querySelector('#' + IDS.overlay + ' .velmo-status');
    if (status) status.textContent = '设计资源较多，正在继续加载';
  }, LONG_WAIT_MS);
  maximumTimer = setTimeout(finish, MAXIMUM_WAIT_MS);
  window.addEventListener('pagehide', revealNow);
  check();
})();
