// Branded sign-in page of the design service, with automatic sign-in for the dealer's design
// account. Runs in the 奥设计 window's own script world at the start of every top-frame document.
(function () {
  'use strict';
  // Location has no user name or password of its own; the full address does.
  function noUserInfo() {
    var address = new URL(location.href);
    return address.username === '' && address.password === '';
  }
  var VERSION = 'velmo-oru-login-v3';
  var MARKER_KEY = 'velmo:oru:auto-login:attempted:v1';
  var IDS = {
    style: 'velmo-oru-login-customization',
    shell: 'velmo-oru-login-shell',
    icon: 'velmo-oru-login-icon',
    description: 'velmo-oru-login-description',
  };
  var STATE = 'data-velmo-oru-login';
  var LAYOUT = 'data-velmo-oru-layout';
  var VERSION_ATTRIBUTE = 'data-velmo-oru-branding-version';
  var FORM = 'data-velmo-oru-form';
  var FORM_HOST = 'data-velmo-oru-form-host';
  var FORM_FRAME = 'data-velmo-oru-form-frame';
  var HIDDEN_CLASS = 'velmo-oru-hidden';
  var HIDDEN = 'data-velmo-oru-hidden';
  var PREVIOUS_ARIA_HIDDEN = 'data-velmo-oru-previous-aria-hidden';
  var BRANDED_TITLE = '奥设计 · VELMO';
  var FORM_LABEL = '奥设计工作台登录';
  var SIGN_IN_ROUTE = /^\/(?:m\/)?login\/?$/;
  var LONG_WAIT_MS = 8000;
  var ROUTE_POLL_MS = 350;
  var FIRST_SUBMIT_DELAY_MS = 80;
  var SUBMIT_RECHECK_MS = 50;
  var SUBMIT_CHECKS = 12;
  var SIGN_IN_HOST = '__VELMO_ORU_SIGN_IN_HOST__';
  var EDITOR_HOST = '__VELMO_ORU_EDITOR_HOST__';
  var LOGO = '__VELMO_LOGO_DATA_URI__';
  var AUTO_LOGIN = __VELMO_ORU_AUTO_LOGIN_CONFIG__;
  var HIDDEN_SELECTORS = [
    '.login-box .tab',
    '.change-code',
    '.change-card',
    '.login_type',
    '.bottom-tip',
    '#login_container',
    '.other-login-iframe-box',
    '.quick-qrCode-box',
    '.qrCode-main',
    '.appScanCodeTit',
    '#sso-copyright',
    '.thelogin > .copyright',
    '.page > .title',
    '.wap_login_type',
    '.other_logo',
  ];
  var HIDDEN_TEXTS = ['扫码登录', '短信登录', '第三方登录'];

  var metadata = globalThis.__VELMO_WINDOW_METADATA__;
  var trusted =
    !!metadata &&
    metadata.label === 'ai-oru-design' &&
    window.top === window &&
    location.protocol === 'https:' &&
    noUserInfo() &&
    location.hostname === SIGN_IN_HOST &&
    (location.port === '' || location.port === '443');
  if (!trusted) return;

  var nativeValueSetter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  var attempted = false;
  var queued = false;
  var stopped = false;
  var pageTitle = null;
  var longWaitTimer = 0;
  var submitTimer = 0;
  var routeTimer = 0;
  var observer = null;

  function compact(text) {
    return (text || '').replace(/\s+/g, '');
  }
  function onSignInRoute() {
    return SIGN_IN_ROUTE.test(location.pathname);
  }

  function trustedAutoLoginRequest() {
    if (!onSignInRoute()) return false;
    var query = new URLSearchParams(location.search);
    var appIds = query.getAll('appId');
    var targets = query.getAll('redirect_uri');
    if (appIds.length !== 1 || appIds[0] !== 'layoutai' || targets.length !== 1) return false;
    var target;
    try {
      target = new URL(targets[0]);
    } catch {
      return false;
    }
    return (
      target.protocol === 'https:' &&
      target.username === '' &&
      target.password === '' &&
      target.hostname === EDITOR_HOST &&
      (target.port === '' || target.port === '443') &&
      target.pathname === '/editor/design' &&
      target.search === '' &&
      target.hash === ''
    );
  }

  var STYLE = [
    'html[' + STATE + '] body{background:#171512}',
    '#' +
      IDS.shell +
      '{position:fixed;inset:0;z-index:2147483000;display:grid;grid-template-columns:56fr minmax(440px,44fr);font-family:"PingFang SC","Microsoft YaHei","Noto Sans CJK SC",sans-serif;color:#f8f7f3;background:#171512}',
    '#' +
      IDS.shell +
      ' .velmo-stage{position:relative;overflow:hidden;padding:56px 64px;display:flex;flex-direction:column;justify-content:space-between;background:radial-gradient(circle at 20% 10%,rgba(201,154,99,.16),transparent 55%),#171512}',
    '#' +
      IDS.shell +
      ' .velmo-brand{display:flex;align-items:center;gap:14px;font-size:15px;letter-spacing:.08em}',
    '#' + IDS.shell + ' .velmo-brand img{height:28px;filter:brightness(0) invert(1)}',
    '#' +
      IDS.shell +
      ' .velmo-eyebrow{margin:0 0 18px;color:#c99a63;font-size:13px;letter-spacing:.32em}',
    '#' +
      IDS.shell +
      ' h1{margin:0;font-size:clamp(40px,5vw,68px);line-height:1.12;font-weight:600}',
    '#' + IDS.shell + ' h1 em{font-style:normal;color:#c99a63}',
    '#' +
      IDS.shell +
      ' .velmo-lead{max-width:440px;margin:22px 0 0;color:rgba(248,247,243,.72);font-size:15px;line-height:1.8}',
    '#' +
      IDS.shell +
      ' .velmo-tags{display:flex;gap:10px;margin:26px 0 0;padding:0;list-style:none}',
    '#' +
      IDS.shell +
      ' .velmo-tags li{padding:6px 14px;border:1px solid rgba(201,154,99,.45);border-radius:999px;font-size:13px;color:#e8d6bf}',
    '#' +
      IDS.shell +
      ' .velmo-plan{position:absolute;right:-40px;bottom:-30px;width:62%;opacity:.5}',
    '#' +
      IDS.shell +
      ' .velmo-foot{font-size:12px;color:rgba(248,247,243,.5);letter-spacing:.12em}',
    '#' +
      IDS.shell +
      ' .velmo-paper{background:#ece9e3;color:#181715;display:flex;align-items:center;justify-content:center}',
    '#' +
      IDS.shell +
      ' .velmo-pending{display:flex;flex-direction:column;align-items:center;gap:14px;text-align:center;max-width:320px}',
    '#' + IDS.shell + ' .velmo-pending strong{font-size:18px}',
    '#' + IDS.shell + ' .velmo-pending p{margin:0;color:#5b554d;font-size:14px;line-height:1.7}',
    '#' +
      IDS.shell +
      ' .velmo-spin{width:34px;height:34px;border-radius:50%;border:3px solid rgba(139,87,43,.2);border-top-color:#8b572b;animation:velmo-spin 1s linear infinite}',
    '#' + IDS.shell + ' .velmo-actions{display:none;gap:10px}',
    '#' + IDS.shell + '[data-loading-long] .velmo-actions{display:flex}',
    '#' +
      IDS.shell +
      ' button{font:inherit;font-size:14px;padding:9px 18px;border-radius:8px;cursor:pointer;border:1px solid #8b572b;background:#8b572b;color:#f8f7f3}',
    '#' + IDS.shell + ' button.velmo-secondary{background:transparent;color:#8b572b}',
    '#' + IDS.shell + ' button:focus-visible{outline:2px solid #c99a63;outline-offset:2px}',
    '@keyframes velmo-spin{to{transform:rotate(360deg)}}',
    '@keyframes velmo-fade{from{opacity:0}to{opacity:1}}',
    '.' + HIDDEN_CLASS + '{display:none!important}',
    'html[' +
      STATE +
      '=pending] #app,html[' +
      STATE +
      '=pending] #root{background:transparent!important}',
    'html[' +
      STATE +
      '=active] [' +
      FORM_HOST +
      ']{position:fixed!important;z-index:2147483001;top:0;right:0;bottom:0;left:56%;margin:0!important;padding:0!important;max-width:none!important;display:flex!important;align-items:center;justify-content:center;background:transparent!important;animation:velmo-fade 240ms ease-out}',
    'html[' +
      STATE +
      '=active] [' +
      FORM_FRAME +
      ']{width:100%;max-width:420px;margin:0!important;background:transparent!important;box-shadow:none!important}',
    'html[' +
      STATE +
      '=active] [' +
      FORM +
      ']{position:relative;box-sizing:border-box;width:100%!important;min-height:468px;padding:166px 36px 36px!important;border-radius:18px;background:#fff!important;box-shadow:0 24px 60px rgba(24,23,21,.12)!important;color:#181715}',
    'html[' +
      STATE +
      '=active] [' +
      FORM +
      ']::before{content:"进入设计工作台";position:absolute;top:56px;left:36px;font-size:26px;font-weight:600;color:#181715}',
    'html[' +
      STATE +
      '=active] [' +
      FORM +
      ']::after{content:"使用已开通的设计账号登录";position:absolute;top:104px;left:36px;font-size:14px;color:#6d665d}',
    'html[' +
      STATE +
      '=active] [' +
      FORM +
      '] button{background:#181715!important;color:#f8f7f3!important;border-radius:10px!important}',
    'html[' + STATE + '=active] [' + FORM + '] button:disabled{background:#8d877e!important}',
    'html[' +
      STATE +
      '=active] [' +
      FORM +
      '] input:focus{outline:2px solid #c99a63;border-color:#c99a63!important}',
    '@media (max-width:1180px){#' +
      IDS.shell +
      '{grid-template-columns:48fr minmax(500px,52fr)}html[' +
      STATE +
      '=active] [' +
      FORM_HOST +
      ']{left:48%}}',
    '@media (max-height:720px) and (min-width:901px){html[' +
      STATE +
      '=active] [' +
      FORM +
      ']{min-height:0;padding-top:120px!important}html[' +
      STATE +
      '=active] [' +
      FORM +
      ']::before{top:36px}html[' +
      STATE +
      '=active] [' +
      FORM +
      ']::after{top:78px}}',
    '@media (max-width:900px){#' +
      IDS.shell +
      '{grid-template-columns:1fr;grid-template-rows:156px 1fr}#' +
      IDS.shell +
      ' .velmo-stage{padding:24px 28px}#' +
      IDS.shell +
      ' .velmo-stage .velmo-copy,#' +
      IDS.shell +
      ' .velmo-plan,#' +
      IDS.shell +
      ' .velmo-foot{display:none}html[' +
      STATE +
      '=active] [' +
      FORM_HOST +
      ']{top:156px;left:0}}',
    '@media (prefers-reduced-motion:reduce){#' +
      IDS.shell +
      ' *,[' +
      FORM_HOST +
      ']{animation:none!important;transition:none!important}}',
  ].join('\n');

  var PLAN =
    '<svg class="velmo-plan" viewBox="0 0 400 260" fill="none" stroke="#c99a63" stroke-width="2" aria-hidden="true">' +
    '<rect x="20" y="20" width="360" height="220"/><path d="M220 20v140M20 160h150M270 160h110"/>' +
    '<path d="M20 250h360" stroke-dasharray="4 6"/><circle cx="220" cy="250" r="4"/></svg>';

  function element(tag, attributes, children) {
    var node = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (name) {
      node.setAttribute(name, attributes[name]);
    });
    (children || []).forEach(function (child) {
      node.append(child);
    });
    return node;
  }

  function buildShell() {
    var shell = element('section', { id: IDS.shell, 'aria-label': '奥设计 · 空间工作台' });
    var logo = element('img', { src: LOGO, alt: '' });
    var headline = element('h1', {}, ['把空间，', element('br'), element('em', {}, ['先看见'])]);
    var tags = element('ul', { class: 'velmo-tags' });
    ['智能出图', '材质搭配', '方案汇报'].forEach(function (tag) {
      tags.append(element('li', {}, [tag]));
    });
    var stage = element('div', { class: 'velmo-stage' }, [
      element('div', { class: 'velmo-brand' }, [logo, '奥设计 · 空间工作台']),
      element('div', { class: 'velmo-copy' }, [
        element('p', { class: 'velmo-eyebrow' }, ['维尔墨空间设计']),
        headline,
        element('p', { class: 'velmo-lead' }, ['从户型、材质到软装表达，让每一次设计沟通更清晰。']),
        tags,
      ]),
      element('p', { class: 'velmo-foot' }, ['仅限已授权的设计账号使用']),
    ]);
    stage.insertAdjacentHTML('beforeend', PLAN);
    var reload = element('button', { type: 'button' }, ['重新载入']);
    reload.addEventListener('click', function () {
      location.reload();
    });
    var original = element('button', { type: 'button', class: 'velmo-secondary' }, ['显示原页面']);
    original.addEventListener('click', showOriginalPage);
    var pending = element(
      'div',
      { class: 'velmo-pending', role: 'status', 'aria-live': 'polite' },
      [
        element('div', { class: 'velmo-spin', 'aria-hidden': 'true' }),
        element('strong', {}, ['正在准备设计工作台']),
        element('p', { class: 'velmo-pending-text' }, ['正在载入安全登录服务，请稍候。']),
        element('div', { class: 'velmo-actions' }, [reload, original]),
      ],
    );
    shell.append(stage, element('div', { class: 'velmo-paper' }, [pending]));
    return shell;
  }

  function ensureStyle() {
    if (document.getElementById(IDS.style)) return;
    var style = element('style', { id: IDS.style });
    style.textContent = STYLE;
    (document.head || document.documentElement).append(style);
  }

  function ensureShell() {
    if (!document.body) return;
    var shell = document.getElementById(IDS.shell);
    if (!shell) shell = buildShell();
    if (document.body.firstChild !== shell) document.body.prepend(shell);
  }

  function ensureBranding() {
    var root = document.documentElement;
    root.setAttribute(VERSION_ATTRIBUTE, VERSION);
    // Branding starts before the page's <title> is parsed, and the service may set its title
    // later: whatever the page itself last set is what a tear-down gives back.
    if (pageTitle === null || document.title !== BRANDED_TITLE) pageTitle = document.title;
    if (document.title !== BRANDED_TITLE) document.title = BRANDED_TITLE;
    var head = document.head || root;
    var icon = document.getElementById(IDS.icon);
    if (!icon) icon = element('link', { id: IDS.icon, rel: 'icon', type: 'image/png', href: LOGO });
    if (head.lastElementChild !== icon) head.append(icon);
    if (!document.getElementById(IDS.description)) {
      head.append(
        element('meta', {
          id: IDS.description,
          name: 'description',
          content: 'VELMO 奥设计空间工作台',
        }),
      );
    }
  }

  function ensureAll() {
    ensureStyle();
    ensureShell();
    ensureBranding();
  }

  function scheduleLongWait() {
    if (longWaitTimer) return;
    longWaitTimer = setTimeout(function () {
      longWaitTimer = 0;
      if (document.documentElement.getAttribute(STATE) !== 'pending') return;
      var shell = document.getElementById(IDS.shell);
      if (!shell) return;
      shell.setAttribute('data-loading-long', 'true');
      var text = shell.querySelector('.velmo-pending-text');
      if (text) text.textContent = '登录服务加载时间较长，你可以继续等待或重新载入。';
    }, LONG_WAIT_MS);
  }

  function setPending() {
    document.documentElement.setAttribute(STATE, 'pending');
    var shell = document.getElementById(IDS.shell);
    if (shell) shell.removeAttribute('aria-hidden');
    scheduleLongWait();
  }

  function textOf(node) {
    return compact(node.textContent);
  }

  function hideElement(node) {
    if (node.hasAttribute(HIDDEN) || node.closest('#' + IDS.shell)) return;
    node.setAttribute(HIDDEN, node.classList.contains(HIDDEN_CLASS) ? 'kept' : 'added');
    if (node.hasAttribute('aria-hidden')) {
      node.setAttribute(PREVIOUS_ARIA_HIDDEN, node.getAttribute('aria-hidden'));
    }
    node.classList.add(HIDDEN_CLASS);
    node.setAttribute('aria-hidden', 'true');
  }

  function hideServiceParts() {
    HIDDEN_SELECTORS.forEach(function (selector) {
      document.querySelectorAll(selector).forEach(hideElement);
    });
    document.querySelectorAll('a, button, .tab-item').forEach(function (node) {
      var href = node.getAttribute('href') || '';
      if (HIDDEN_TEXTS.indexOf(textOf(node)) >= 0 || /(^|\/)register(\/|$|[?#])/.test(href)) {
        hideElement(node);
      }
    });
  }

  function findControls() {
    var password = document.querySelector('input[type="password"]');
    if (!password) return null;
    var form =
      password.closest('.login-box') ||
      password.closest('.user') ||
      password.closest('form') ||
      password.closest('.page') ||
      password.parentElement;
    if (!form) return null;
    var candidates = Array.prototype.filter.call(form.querySelectorAll('input'), function (input) {
      var type = (input.getAttribute('type') || '').toLowerCase();
      return type === '' || type === 'text' || type === 'email' || type === 'tel';
    });
    var username =
      candidates.find(function (input) {
        var placeholder = input.getAttribute('placeholder') || '';
        return placeholder.indexOf('用户名') >= 0 && /手机|邮箱/.test(placeholder);
      }) ||
      candidates.find(function (input) {
        var placeholder = input.getAttribute('placeholder') || '';
        return placeholder.indexOf('账号') >= 0 || placeholder.indexOf('用户名') >= 0;
      });
    var submit =
      form.querySelector(
        '.row-button button, .btnRow button, button.button, button[type="submit"]',
      ) ||
      Array.prototype.find.call(form.querySelectorAll('button'), function (button) {
        var text = textOf(button);
        return text === '登录' || text === '绑定并登录';
      });
    var host = form.closest('.thelogin');
    var layout = 'desktop';
    if (!host) {
      host = form.closest('.page');
      layout = host ? 'mobile' : 'desktop';
    }
    host = host || form.parentElement;
    var frame = form.closest('.thelogin-inner') || form;
    if (!username || !submit || !host) return null;
    return {
      form: form,
      username: username,
      password: password,
      submit: submit,
      host: host,
      frame: frame,
      layout: layout,
    };
  }

  function moveMarker(name, target) {
    document.querySelectorAll('[' + name + ']').forEach(function (node) {
      if (node !== target) node.removeAttribute(name);
    });
    target.setAttribute(name, 'true');
  }

  function activate() {
    var controls = findControls();
    if (!controls) {
      if (!document.querySelector('input[type="password"]')) {
        Array.prototype.some.call(document.querySelectorAll('.tab-card .tab-item'), function (tab) {
          if (textOf(tab) !== '密码登录') return false;
          tab.click();
          return true;
        });
      }
      return false;
    }
    ensureAll();
    hideServiceParts();
    moveMarker(FORM, controls.form);
    moveMarker(FORM_HOST, controls.host);
    moveMarker(FORM_FRAME, controls.frame);
    if (!controls.form.hasAttribute('aria-label')) {
      controls.form.setAttribute('aria-label', FORM_LABEL);
    }
    var root = document.documentElement;
    root.setAttribute(LAYOUT, controls.layout);
    root.setAttribute(STATE, 'active');
    clearTimeout(longWaitTimer);
    longWaitTimer = 0;
    var shell = document.getElementById(IDS.shell);
    if (shell) shell.setAttribute('aria-hidden', 'true');
    queueAutoLogin();
    return true;
  }

  function credentialsUsable() {
    return (
      !!AUTO_LOGIN &&
      typeof AUTO_LOGIN.username === 'string' &&
      typeof AUTO_LOGIN.password === 'string' &&
      AUTO_LOGIN.username.trim() !== '' &&
      AUTO_LOGIN.password !== ''
    );
  }

  function setValue(input, value) {
    nativeValueSetter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }

  // One attempt per window: the marker survives reloads and redirects in this window's session
  // storage, so a failed sign-in never loops. Only the marker is stored.
  function reserveAttempt() {
    try {
      if (sessionStorage.getItem(MARKER_KEY) !== null) return false;
      sessionStorage.setItem(MARKER_KEY, '1');
      return sessionStorage.getItem(MARKER_KEY) === '1';
    } catch {
      return false;
    }
  }

  // Consent is never given on the user's behalf.
  function agreementUnticked() {
    return Array.prototype.some.call(
      document.querySelectorAll('input[type="checkbox"]'),
      function (box) {
        var inAgreement = !!box.closest(
          '[class*="agreement"], [class*="protocol"], [class*="privacy"]',
        );
        var named = (box.getAttribute('name') || '').indexOf('agree') >= 0;
        return (inAgreement || named) && !box.checked;
      },
    );
  }

  function queueAutoLogin() {
    if (attempted || !credentialsUsable() || !trustedAutoLoginRequest()) return;
    var controls = findControls();
    if (!controls) return;
    if (controls.username.value !== '' || controls.password.value !== '') {
      attempted = true;
      return;
    }
    attempted = true;
    if (!reserveAttempt()) return;
    setValue(controls.username, AUTO_LOGIN.username);
    setValue(controls.password, AUTO_LOGIN.password);
    submitTimer = setTimeout(function () {
      submit(1);
    }, FIRST_SUBMIT_DELAY_MS);
  }

  function submit(check) {
    submitTimer = 0;
    var controls = findControls();
    if (!trustedAutoLoginRequest() || !controls) return;
    if (
      controls.username.value !== AUTO_LOGIN.username ||
      controls.password.value !== AUTO_LOGIN.password
    )
      return;
    if (agreementUnticked()) return;
    if (controls.submit.disabled) {
      if (check < SUBMIT_CHECKS) {
        submitTimer = setTimeout(function () {
          submit(check + 1);
        }, SUBMIT_RECHECK_MS);
      }
      return;
    }
    controls.submit.click();
  }

  function tearDown() {
    clearTimeout(submitTimer);
    clearTimeout(longWaitTimer);
    submitTimer = 0;
    longWaitTimer = 0;
    document.querySelectorAll('[' + HIDDEN + ']').forEach(function (node) {
      if (node.getAttribute(HIDDEN) === 'added') node.classList.remove(HIDDEN_CLASS);
      if (node.hasAttribute(PREVIOUS_ARIA_HIDDEN)) {
        node.setAttribute('aria-hidden', node.getAttribute(PREVIOUS_ARIA_HIDDEN));
        node.removeAttribute(PREVIOUS_ARIA_HIDDEN);
      } else {
        node.removeAttribute('aria-hidden');
      }
      node.removeAttribute(HIDDEN);
    });
    [FORM, FORM_HOST, FORM_FRAME].forEach(function (name) {
      document.querySelectorAll('[' + name + ']').forEach(function (node) {
        if (name === FORM && node.getAttribute('aria-label') === FORM_LABEL)
          node.removeAttribute('aria-label');
        node.removeAttribute(name);
      });
    });
    [IDS.shell, IDS.style, IDS.icon, IDS.description].forEach(function (id) {
      var node = document.getElementById(id);
      if (node) node.remove();
    });
    var root = document.documentElement;
    [STATE, LAYOUT, VERSION_ATTRIBUTE].forEach(function (name) {
      root.removeAttribute(name);
    });
    if (document.title === BRANDED_TITLE && pageTitle !== null) document.title = pageTitle;
  }

  function stopWatching() {
    stopped = true;
    if (observer) observer.disconnect();
    clearInterval(routeTimer);
    window.removeEventListener('popstate', queueReconcile);
    window.removeEventListener('hashchange', queueReconcile);
  }

  // The sign-in form never appeared: give the user the service's own page.
  function showOriginalPage() {
    stopWatching();
    tearDown();
  }

  function reconcile() {
    queued = false;
    if (stopped) return;
    if (!onSignInRoute()) {
      tearDown();
      return;
    }
    ensureAll();
    if (!activate()) setPending();
  }

  function queueReconcile() {
    if (queued || stopped) return;
    queued = true;
    requestAnimationFrame(reconcile);
  }

  function start() {
    window.__VELMO_ORU_BRANDING_VERSION__ = VERSION;
    if (onSignInRoute()) {
      document.documentElement.setAttribute(STATE, 'pending');
      ensureAll();
      scheduleLongWait();
    }
    observer = new MutationObserver(function (records) {
      var own = records.every(function (record) {
        var target = record.target;
        return target.nodeType === 1 && !!target.closest && !!target.closest('#' + IDS.shell);
      });
      if (!own) queueReconcile();
    });
    observer.observe(document.documentElement, { childList: true, subtree: true });
    routeTimer = setInterval(queueReconcile, ROUTE_POLL_MS);
    window.addEventListener('popstate', queueReconcile);
    window.addEventListener('hashchange', queueReconcile);
    window.addEventListener('pagehide', function () {
      stopWatching();
      tearDown();
    });
    queueReconcile();
  }

  start();
})();
