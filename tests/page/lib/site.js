'use strict';
// A stand-in for the maker's site behind the back end's proxy commands
// api_get, api_send and api_upload: a table of routes and their answers, and
// a record of every request the page made. Screens add their routes:
//
//   const site = new Site({
//     'GET home': HOME,                                // the reply's data
//     'GET users/:name': ({ params }) => USERS[params.name],
//     'POST projects/:code/play': null,
//     'POST packs': () => Site.reply({ message: 'Pack créé.', pack }),
//     'GET me/notifications': () => { throw { code: 'unauthorized', message: '…' }; },
//   });
//   const shell = bootShell({ answers: { ...site.answers(), … } });
//   site.requested('POST', 'projects/neon/play')      // → [{ method, path, query, body, … }]
//
// An answer is the reply's `data`, or a function of the request giving it (a
// throw rejects the command, as the back end does with a CommandError);
// `Site.reply(whole)` stands for a whole reply (`message`, `meta`…). A route
// that is not in the table rejects with not_found and is noted in `unknown`.

// What every page start reads (the last three for a signed-in user).
const BASE_ROUTES = {
  'GET types': [{ key: 'mod', label: 'Mod', kind: 'file' }],
  'GET categories': [{ id: 1, name: 'Véhicules' }],
  'GET studio': { can_create: false, projects: [], invitations: [], is_mod: false, moderation_queue: 0 },
  'GET me/library': [],
  'GET me/purchases': [],
};

class WholeReply {
  constructor(body) {
    this.body = body;
  }
}

// "GET users/:name" against "GET users/nadia" gives { name: 'nadia' }.
function matchRoute(pattern, key) {
  const want = pattern.split(/[ /]/);
  const got = key.split(/[ /]/);
  if (want.length !== got.length) return null;
  const params = {};
  for (let i = 0; i < want.length; i += 1) {
    if (want[i].startsWith(':')) params[want[i].slice(1)] = decodeURIComponent(got[i]);
    else if (want[i] !== got[i]) return null;
  }
  return params;
}

class Site {
  constructor(routes = {}) {
    this.routes = { ...BASE_ROUTES, ...routes };
    this.requests = [];
    this.unknown = [];
  }

  static reply(body) {
    return new WholeReply(body);
  }

  // Adds or replaces routes.
  route(routes) {
    Object.assign(this.routes, routes);
    return this;
  }

  requested(method, path) {
    return this.requests.filter((r) => r.method === method && (path === undefined || r.path === path));
  }

  async _serve(request) {
    this.requests.push(request);
    const key = `${request.method} ${request.path}`;
    for (const [pattern, answer] of Object.entries(this.routes)) {
      const params = matchRoute(pattern, key);
      if (!params) continue;
      const out = typeof answer === 'function' ? await answer({ ...request, params }) : answer;
      if (out instanceof WholeReply) return out.body;
      const data = out === undefined ? null : out;
      // As the back end answers: api_get gives {data, meta}, writes the data alone.
      return request.via === 'api_get' ? { data, meta: null } : data;
    }
    this.unknown.push(key);
    throw { code: 'not_found', message: 'Introuvable.' };
  }

  // The command answers for the stand-in shell.
  answers() {
    return {
      api_get: ({ path, query }) => this._serve({
        via: 'api_get', method: 'GET', path, query: query || null,
      }),
      api_send: ({ method, path, body }) => this._serve({
        via: 'api_send', method, path, body: body === undefined ? null : body,
      }),
      api_upload: ({
        id, path, fields, files,
      }) => this._serve({
        via: 'api_upload', method: 'POST', path, id, fields: fields || null, files,
      }),
    };
  }
}

module.exports = { Site };
