/* Translation table of the page: one dictionary per language, `t` to pick a
   text in the interface language, and `apply` for the texts written in the
   markup. French is the source language; English is the fallback. The other
   text files add their keys through I18N.extend. */
(function () {
  'use strict';

  var LANGS = [
    ['en', 'English'],
    ['fr', 'Français'],
    ['de', 'Deutsch'],
    ['es', 'Español'],
    ['mx', 'Español (México)'],
    ['it', 'Italiano'],
    ['br', 'Português (Brasil)'],
    ['pl', 'Polski'],
    ['tr', 'Türkçe'],
    ['ru', 'Русский'],
    ['ja', '日本語'],
    ['kr', '한국어'],
    ['zh', '中文'],
  ];

  // The site's codes are not all language tags: the document gets the tag.
  var DOC_LANG = { mx: 'es-MX', br: 'pt-BR', kr: 'ko', zh: 'zh-CN' };

  // Dictionaries without a prototype, so that a key such as "constructor"
  // is never found on Object.prototype.
  var dicts = Object.create(null);
  var lang = 'fr';

  function own(dict, key) {
    return dict !== undefined && Object.prototype.hasOwnProperty.call(dict, key);
  }

  function textOf(code, key) {
    var dict = dicts[code];
    if (!own(dict, key)) return '';
    var text = dict[key];
    return text == null ? '' : String(text);
  }

  function t(key, vars) {
    var text = textOf(lang, key);
    if (!text && lang !== 'fr') text = textOf('en', key);
    if (!text) text = textOf('fr', key);
    if (!text) text = String(key);
    if (vars && typeof vars === 'object') {
      Object.keys(vars).forEach(function (name) {
        var value = vars[name];
        // split/join rather than replace: a value holding "$&" or "$1" must
        // come out as written.
        text = text.split('{' + name + '}').join(value == null ? '' : String(value));
      });
    }
    return text;
  }

  function extend(code, dict) {
    code = String(code);
    var target = dicts[code];
    if (!target) target = dicts[code] = Object.create(null);
    if (dict && typeof dict === 'object') {
      Object.keys(dict).forEach(function (key) {
        target[key] = dict[key];
      });
    }
  }

  function apply(root) {
    root = root || document;
    if (!root.querySelectorAll) return;
    var self = root.nodeType === 1 ? [root] : [];
    self.concat(Array.prototype.slice.call(root.querySelectorAll('[data-i18n]'))).forEach(function (el) {
      var key = el.getAttribute('data-i18n');
      if (key) el.textContent = t(key);
    });
    self.concat(Array.prototype.slice.call(root.querySelectorAll('[data-i18n-ph]'))).forEach(function (el) {
      var key = el.getAttribute('data-i18n-ph');
      if (key) el.setAttribute('placeholder', t(key));
    });
  }

  // English, French and Russian are here; each other language's file is
  // fetched only once that language is chosen, rather than all ten on every
  // start. Resolves once the file has run, or failed to load (`set` then
  // gives English).
  var BUILT_IN = ['en', 'fr', 'ru'];
  var loading = Object.create(null);

  function load(code) {
    code = code == null ? '' : String(code);
    var known = LANGS.some(function (entry) { return entry[0] === code; });
    if (!known || BUILT_IN.indexOf(code) >= 0) return Promise.resolve();
    if (!loading[code]) {
      loading[code] = new Promise(function (resolve) {
        var script = document.createElement('script');
        script.src = 'js/lang/' + code + '.js';
        script.addEventListener('load', function () { resolve(); });
        script.addEventListener('error', function () {
          // A later choice of the language tries again.
          delete loading[code];
          script.remove();
          resolve();
        });
        document.head.appendChild(script);
      });
    }
    return loading[code];
  }

  function set(code) {
    code = code == null ? '' : String(code);
    lang = dicts[code] ? code : 'en';
    document.documentElement.lang = Object.prototype.hasOwnProperty.call(DOC_LANG, lang) ? DOC_LANG[lang] : lang;
    apply(document);
  }

  var I18N = {
    LANGS: LANGS,
    set: set,
    load: load,
    t: t,
    extend: extend,
    apply: apply,
  };
  Object.defineProperty(I18N, 'lang', {
    enumerable: true,
    get: function () { return lang; },
  });

  window.I18N = I18N;
  window.t = t;

  // Our own texts go through the same door as every other text file.
  I18N.extend('fr', {
    'common.install': 'Installer',
    'common.update': 'Mettre à jour',
    'common.uninstall': 'Désinstaller',
    'common.play': 'Jouer',
    'common.copy': 'Copier',
    'common.copied': 'Copié !',
    'common.cancel': 'Annuler',
    'common.continue': 'Continuer',
    'common.close': 'Fermer',
    'common.open_folder': 'Ouvrir le dossier',
    'common.view_site': 'Voir sur le site',
    'common.retry': 'Réessayer',
    'common.back': 'Retour',
    'common.installed': 'Installé',
    'common.update_available': 'Mise à jour',
    'common.free': 'Gratuit',
    'common.paid': 'Payant',
    'common.by': 'Par',
    'common.with': 'avec',
    'common.and': 'et',
    'common.loading': 'Chargement…',
    'common.error': 'Une erreur est survenue.',
    'common.add_lib': 'Ajouter à ma bibliothèque',
    'common.in_lib': 'Dans ma bibliothèque',
    'common.buy': 'Acheter',
    'common.browse': 'Parcourir…',
    'common.save': 'Enregistrer',
    'common.remove': 'Retirer',
    'common.queued': 'En attente',
    'common.download': 'Télécharger',
    'common.downloaded': 'Téléchargé',
    'common.verified': 'Créateur vérifié',

    'time.now': "à l'instant",
    'time.min': 'il y a {n} min',
    'time.h': 'il y a {n} h',
    'time.d': 'il y a {n} j',

    'dur.lt_min': "moins d'une minute",
    'dur.min': '{m} min',
    'dur.h': '{h} h',
    'dur.hm': '{h} h {m} min',

    'user.guest': 'Invité',
    'user.login': 'Se connecter',
    'user.logout': 'Se déconnecter',
    'user.offline': 'hors ligne',

    'login.title': 'Connexion',
    'login.lead': 'Utilise ton compte Kavrin Interactive : ta bibliothèque est synchronisée avec le site.',
    'login.email': 'Email ou pseudo',
    'login.password': 'Mot de passe',
    'login.submit': 'Se connecter',
    'login.skip': 'Continuer sans compte',
    'login.register': 'Créer un compte',
    'login.forgot': 'Mot de passe oublié',
    'login.note': "Ton mot de passe n'est jamais enregistré : seul un jeton de session est gardé dans le trousseau du bureau (Secret Service).",
    'login.loading': 'Connexion…',
    'login.web': 'Se connecter via le site',
    'login.web_hint': 'Google, Discord ou ta session déjà ouverte dans le navigateur.',
    'login.or': 'ou avec ton email',

    'web.title': "Autorise l'appli sur le site",
    'web.lead': "Une page s'est ouverte dans ton navigateur. Connecte-toi si besoin, vérifie que ce code s'affiche, puis clique sur « Autoriser ».",
    'web.waiting': 'En attente de ton autorisation…',
    'web.reopen': 'Rouvrir la page',
    'web.denied': 'Connexion refusée sur le site.',

    'nav.library': 'Ma bibliothèque',
    'nav.explore': 'Explorer',
    'nav.updates': 'Mises à jour',
    'nav.settings': 'Paramètres',
    'nav.studio': 'Mon studio',
    'nav.moderation': 'Modération',

    'toast.installed': '{t} est installé.',
    'toast.uninstalled': '{t} a été désinstallé.',
    'toast.lib_add': 'Ajouté à ta bibliothèque.',
    'toast.lib_rm': 'Retiré de ta bibliothèque.',
    'toast.need_login': 'Connecte-toi pour utiliser ta bibliothèque.',
    'toast.updates': '{n} mise(s) à jour disponible(s).',
    'toast.welcome': 'Bienvenue {u} !',
    'toast.downloaded': '{t} : archive enregistrée dans {d}.',

    'job.prepare': 'Préparation…',
    'job.download': 'Téléchargement',
    'job.verify': 'Vérification SHA-256…',
    'job.extract': 'Extraction…',
    'job.remove_previous': "Retrait de l'ancienne version…",
    'job.install': 'Copie des fichiers',
    'job.done': 'Installé',
    'job.error': 'Échec',
    'job.waiting': 'En attente de ta confirmation',
    'job.cancel': 'Annuler',

    'modal.code.title': 'Code exécutable',
    'modal.code.text': "Ce mod contient des fichiers que le jeu exécute (plugins .asi ou .dll). C'est courant pour GTA V, mais ce genre de fichier peut être dangereux. Le projet a passé la modération.",
    'modal.code.ok': 'Installer quand même',
    'modal.blocked.title': 'Installation refusée',
    'modal.path.title': 'Dossier nécessaire',
    'modal.path.choose': 'Choisir le dossier',
    'modal.uninstall.title': 'Désinstaller {t} ?',
    'modal.uninstall.text': "Les fichiers posés par Orbel Launcher sont supprimés et ceux qu'il avait remplacés sont remis en place.",
    'modal.choose_dir': 'Où installer « {t} » ?',

    'conflict.title': 'Fichiers déjà utilisés par un autre mod',
    'conflict.text': "Ce projet remplace des fichiers installés par : {p}. Continuer peut casser l'autre mod (il sera sauvegardé et restauré à la désinstallation).",
    'conflict.ok': 'Remplacer quand même',

    'upd.eyebrow': 'Mises à jour',
    'upd.title': 'Mises à jour',
    'upd.lead': 'Compare les versions installées avec celles publiées sur le site.',
    'upd.check': 'Vérifier',
    'upd.all': 'Tout mettre à jour',
    'upd.none': 'Tout est à jour',
    'upd.none_text': "Aucun de tes projets installés n'a de nouvelle version.",
    'upd.nothing': 'Aucun projet installé',
    'upd.nothing_text': 'Les mises à jour apparaîtront ici dès que tu auras installé des projets.',
    'upd.unavailable': 'Plus disponible sur le site',
    'upd.notes': 'Nouveautés',
    'upd.checked': 'Vérifié {t}',

    'appupd.title': 'Nouvelle version',
    'appupd.install': 'Installer la mise à jour',
    'appupd.installing': 'Installation…',
    'appupd.update': 'Mettre à jour',
    'appupd.uptodate': 'à jour',
    'appupd.none': 'Aucune mise à jour disponible',

    'explore.eyebrow': 'Explorer',
    'explore.title': 'Tous les projets',
    'explore.search': 'Rechercher un mod, un créateur, un mot-clé…',
    'explore.all_types': 'Tous les types',
    'explore.all_cats': 'Toutes les catégories',
    'explore.free': 'Gratuits',
    'explore.sort.recent': 'Plus récents',
    'explore.sort.updated': 'Mis à jour',
    'explore.sort.downloads': 'Plus téléchargés',
    'explore.sort.rating': 'Mieux notés',
    'explore.sort.title': 'Titre (A-Z)',
    'explore.more': 'Voir plus',
    'explore.results': '{n} projet(s)',
    'explore.none': 'Aucun projet ne correspond',
    'explore.none_text': "Essaie d'autres mots-clés ou retire des filtres.",
    'explore.featured': 'À la une',

    'lib.eyebrow': 'Bibliothèque',
    'lib.title': 'Ma bibliothèque',
    'lib.lead': 'Tes projets installés et ceux que tu as ajoutés depuis le site.',
    'lib.installed': 'Installés',
    'lib.favorites': 'Ajoutés à ma bibliothèque',
    'lib.empty': "Rien ici pour l'instant",
    'lib.empty_text': 'Explore les projets Orbel et installe-les en un clic.',
    'lib.go_explore': 'Explorer les projets',
    'lib.login_hint': 'Connecte-toi pour retrouver les projets ajoutés à ta bibliothèque sur le site.',
    'lib.setup': 'Indique où sont installés tes jeux pour que Orbel Launcher sache où poser les fichiers.',
    'lib.setup_btn': 'Configurer',

    'set.eyebrow': 'Paramètres',
    'set.title': 'Paramètres',
    'set.account': 'Compte',
    'set.games': 'Dossiers des jeux',
    'set.games_lead': 'Orbel Launcher installe chaque type de projet dans le bon dossier. Les dossiers détectés sont vérifiés (ex. présence de GTA5.exe).',
    'set.detect': 'Détecter mes jeux',
    'set.detected': '{n} dossier(s) trouvé(s).',
    'set.detected_none': 'Aucun nouveau dossier trouvé.',
    'set.not_set': 'Non défini',
    'set.invalid': 'Dossier introuvable',
    'set.prefs': 'Préférences',
    'set.lang': 'Langue',
    'set.check_start': 'Vérifier les mises à jour au démarrage',
    'set.check_start_hint': "Projets installés et nouvelle version de l'appli.",
    'set.clean': 'Supprimer les archives après installation',
    'set.clean_hint': 'Libère de la place ; une réinstallation retélécharge le fichier.',
    'set.about': 'À propos',
    'set.version': 'Version',
    'set.check_app': 'Rechercher une mise à jour',
    'set.data': "Données de l'appli",
    'set.app_uptodate': 'Orbel Launcher est à jour.',
    'set.logged_as': 'Connecté en tant que {u}',
    'set.not_logged': 'Non connecté',
    'set.saved': 'Enregistré.',
    'set.also_found': 'Aussi trouvé :',
    'set.use_this': 'Utiliser celui-ci',

    'detail.overview': 'Aperçu',
    'detail.versions': 'Versions',
    'detail.install': 'Installation',
    'detail.team': 'Équipe',
    'detail.version': 'Version',
    'detail.updated': 'Mise à jour',
    'detail.size': 'Taille',
    'detail.downloads': 'Téléchargements',
    'detail.type': 'Type',
    'detail.installs_to': "S'installe dans",
    'detail.category': 'Catégorie',
    'detail.language': 'Langue',
    'detail.requirements': 'Prérequis',
    'detail.instructions': 'Instructions du créateur',
    'detail.no_desc': 'Pas de description.',
    'detail.latest': 'Dernière',
    'detail.current': 'Installée',
    'detail.install_this': 'Installer cette version',
    'detail.game_code': 'Code du jeu',
    'detail.installed_in': 'Installé dans',
    'detail.files': '{n} fichier(s)',
    'detail.auto': "Orbel Launcher pose les fichiers au bon endroit, garde une copie de ce qu'il remplace et peut tout retirer proprement.",
    'detail.online': 'Ce projet se joue en ligne : rien à installer, le bouton « Jouer » ouvre le jeu.',
    'detail.paid': "Projet payant : l'achat se fait depuis la boutique du créateur.",
    'detail.no_file': "Aucune archive n'est disponible pour l'instant.",
    'detail.verify': 'Vérifier les fichiers',
    'detail.verify_ok': 'Tous les fichiers sont présents et intacts.',
    'detail.verify_bad': '{m} manquant(s), {x} modifié(s) : réinstalle le projet pour réparer.',
    'detail.code_files': 'Contient du code exécutable (.asi/.dll)',
    'detail.manual': "Installation manuelle : l'archive est enregistrée dans ton dossier Téléchargements ; suis les instructions du créateur pour l'installer.",
    'detail.no_method': "Le créateur n'a pas encore indiqué la méthode d'installation : l'archive est enregistrée dans Téléchargements, à installer à la main.",
  });

  I18N.extend('en', {
    'common.install': 'Install',
    'common.update': 'Update',
    'common.uninstall': 'Uninstall',
    'common.play': 'Play',
    'common.copy': 'Copy',
    'common.copied': 'Copied!',
    'common.cancel': 'Cancel',
    'common.continue': 'Continue',
    'common.close': 'Close',
    'common.open_folder': 'Open folder',
    'common.view_site': 'View on website',
    'common.retry': 'Retry',
    'common.back': 'Back',
    'common.installed': 'Installed',
    'common.update_available': 'Update',
    'common.free': 'Free',
    'common.paid': 'Paid',
    'common.by': 'By',
    'common.with': 'with',
    'common.and': 'and',
    'common.loading': 'Loading…',
    'common.error': 'Something went wrong.',
    'common.add_lib': 'Add to my library',
    'common.in_lib': 'In my library',
    'common.buy': 'Buy',
    'common.browse': 'Browse…',
    'common.save': 'Save',
    'common.remove': 'Remove',
    'common.queued': 'Queued',
    'common.download': 'Download',
    'common.downloaded': 'Downloaded',
    'common.verified': 'Verified creator',

    'time.now': 'just now',
    'time.min': '{n} min ago',
    'time.h': '{n} h ago',
    'time.d': '{n} d ago',

    'dur.lt_min': 'under a minute',
    'dur.min': '{m} min',
    'dur.h': '{h} h',
    'dur.hm': '{h} h {m} min',

    'user.guest': 'Guest',
    'user.login': 'Sign in',
    'user.logout': 'Sign out',
    'user.offline': 'offline',

    'err.offline': "Can't reach the Kavrin Interactive website. Check your connection.",
    'err.network': 'Network error.',
    'err.access_denied': 'This folder cannot be written to. Check its permissions or choose another folder.',
    'err.checksum': 'The downloaded archive is corrupted (SHA-256 mismatch): it was deleted, nothing was installed. Try again.',
    'err.unsupported_format': 'The archive format is not recognised: nothing was installed.',
    'err.bad_archive': 'The archive is unreadable.',
    'err.unsafe_archive': 'The archive contains a dangerous path: installation refused.',
    'err.blocked_files': 'This archive contains Windows programs (.exe, .bat…): for safety, Orbel Launcher does not install them.',
    'err.paid': 'Paid project: purchase it from the project page.',
    'err.not_installable': 'This project is played online: use the Play button.',
    'err.no_file': 'No archive is available for this project.',
    'err.unauthorized': 'Your session expired: sign in again.',
    'err.no_resource': 'No FiveM/RedM resource found in the archive (fxmanifest.lua missing).',
    'err.empty_archive': 'The archive is empty.',
    'err.need_path': 'A game folder is needed to install this project.',
    'err.invalid_path': "This folder doesn't look like the expected game folder.",
    'err.cancelled': 'Download cancelled.',
    'err.invalid_credentials': 'Wrong credentials. Account created with Google or Discord? Use “Sign in with the website”.',
    'err.too_many_attempts': 'Too many attempts. Try again in 15 minutes.',
    'err.expired_token': 'The code expired: start signing in again.',
    'err.access_declined': 'Sign-in was declined on the website.',

    'login.title': 'Sign in',
    'login.lead': 'Use your Kavrin Interactive account: your library stays in sync with the website.',
    'login.email': 'Email or username',
    'login.password': 'Password',
    'login.submit': 'Sign in',
    'login.skip': 'Continue without an account',
    'login.register': 'Create an account',
    'login.forgot': 'Forgot password',
    'login.note': 'Your password is never stored: only a session token is kept in the desktop keyring (Secret Service).',
    'login.loading': 'Signing in…',
    'login.web': 'Sign in with the website',
    'login.web_hint': 'Google, Discord or the session already open in your browser.',
    'login.or': 'or with your email',

    'web.title': 'Authorize the app on the website',
    'web.lead': 'A page has opened in your browser. Sign in there if needed, check that this code is shown, then click “Authorize”.',
    'web.waiting': 'Waiting for your authorization…',
    'web.reopen': 'Reopen the page',
    'web.denied': 'Sign-in was declined on the website.',

    'nav.library': 'My library',
    'nav.explore': 'Explore',
    'nav.updates': 'Updates',
    'nav.settings': 'Settings',
    'nav.studio': 'My studio',
    'nav.moderation': 'Moderation',

    'toast.installed': '{t} is installed.',
    'toast.uninstalled': '{t} was uninstalled.',
    'toast.lib_add': 'Added to your library.',
    'toast.lib_rm': 'Removed from your library.',
    'toast.need_login': 'Sign in to use your library.',
    'toast.updates': '{n} update(s) available.',
    'toast.welcome': 'Welcome {u}!',
    'toast.downloaded': '{t}: archive saved to {d}.',

    'job.prepare': 'Preparing…',
    'job.download': 'Downloading',
    'job.verify': 'Checking SHA-256…',
    'job.extract': 'Extracting…',
    'job.remove_previous': 'Removing the previous version…',
    'job.install': 'Copying files',
    'job.done': 'Installed',
    'job.error': 'Failed',
    'job.waiting': 'Waiting for your confirmation',
    'job.cancel': 'Cancel',

    'modal.code.title': 'Executable code',
    'modal.code.text': 'This mod contains files that the game runs (.asi or .dll plugins). That is common for GTA V, but such files can be harmful. The project passed moderation.',
    'modal.code.ok': 'Install anyway',
    'modal.blocked.title': 'Installation refused',
    'modal.path.title': 'Folder needed',
    'modal.path.choose': 'Choose the folder',
    'modal.uninstall.title': 'Uninstall {t}?',
    'modal.uninstall.text': 'The files placed by Orbel Launcher are deleted and the ones it replaced are put back.',
    'modal.choose_dir': 'Where should “{t}” be installed?',

    'conflict.title': 'Files already used by another mod',
    'conflict.text': 'This project replaces files installed by: {p}. Continuing may break the other mod (it is backed up and restored when you uninstall).',
    'conflict.ok': 'Replace anyway',

    'upd.eyebrow': 'Updates',
    'upd.title': 'Updates',
    'upd.lead': 'Compares the installed versions with the ones published on the website.',
    'upd.check': 'Check',
    'upd.all': 'Update all',
    'upd.none': 'Everything is up to date',
    'upd.none_text': 'None of your installed projects has a new version.',
    'upd.nothing': 'No project installed',
    'upd.nothing_text': 'Updates will show up here once you have installed projects.',
    'upd.unavailable': 'No longer on the website',
    'upd.notes': "What's new",
    'upd.checked': 'Checked {t}',

    'appupd.title': 'New version',
    'appupd.install': 'Install the update',
    'appupd.installing': 'Installing…',
    'appupd.update': 'Update',
    'appupd.uptodate': 'up to date',
    'appupd.none': 'No update available',

    'explore.eyebrow': 'Explore',
    'explore.title': 'All projects',
    'explore.search': 'Search for a mod, a creator, a keyword…',
    'explore.all_types': 'All types',
    'explore.all_cats': 'All categories',
    'explore.free': 'Free',
    'explore.sort.recent': 'Newest',
    'explore.sort.updated': 'Recently updated',
    'explore.sort.downloads': 'Most downloaded',
    'explore.sort.rating': 'Top rated',
    'explore.sort.title': 'Title (A-Z)',
    'explore.more': 'Show more',
    'explore.results': '{n} project(s)',
    'explore.none': 'No matching project',
    'explore.none_text': 'Try other keywords or remove some filters.',
    'explore.featured': 'Featured',

    'lib.eyebrow': 'Library',
    'lib.title': 'My library',
    'lib.lead': 'Your installed projects and the ones you added on the website.',
    'lib.installed': 'Installed',
    'lib.favorites': 'Added to my library',
    'lib.empty': 'Nothing here yet',
    'lib.empty_text': 'Explore Orbel projects and install them in one click.',
    'lib.go_explore': 'Explore projects',
    'lib.login_hint': 'Sign in to find the projects you added to your library on the website.',
    'lib.setup': 'Tell Orbel Launcher where your games are installed so it knows where to put the files.',
    'lib.setup_btn': 'Set up',

    'set.eyebrow': 'Settings',
    'set.title': 'Settings',
    'set.account': 'Account',
    'set.games': 'Game folders',
    'set.games_lead': 'Orbel Launcher installs each type of project in the right folder. Detected folders are checked (e.g. GTA5.exe is there).',
    'set.detect': 'Detect my games',
    'set.detected': '{n} folder(s) found.',
    'set.detected_none': 'No new folder found.',
    'set.not_set': 'Not set',
    'set.invalid': 'Folder not found',
    'set.prefs': 'Preferences',
    'set.lang': 'Language',
    'set.check_start': 'Check for updates at startup',
    'set.check_start_hint': 'Installed projects and a new version of the app.',
    'set.clean': 'Delete archives after installing',
    'set.clean_hint': 'Frees up space; reinstalling downloads the file again.',
    'set.about': 'About',
    'set.version': 'Version',
    'set.check_app': 'Check for an update',
    'set.data': 'App data',
    'set.app_uptodate': 'Orbel Launcher is up to date.',
    'set.logged_as': 'Signed in as {u}',
    'set.not_logged': 'Not signed in',
    'set.saved': 'Saved.',
    'set.also_found': 'Also found:',
    'set.use_this': 'Use this one',

    'detail.overview': 'Overview',
    'detail.versions': 'Versions',
    'detail.install': 'Installation',
    'detail.team': 'Team',
    'detail.version': 'Version',
    'detail.updated': 'Updated',
    'detail.size': 'Size',
    'detail.downloads': 'Downloads',
    'detail.type': 'Type',
    'detail.installs_to': 'Installs to',
    'detail.category': 'Category',
    'detail.language': 'Language',
    'detail.requirements': 'Requirements',
    'detail.instructions': "Creator's instructions",
    'detail.no_desc': 'No description.',
    'detail.latest': 'Latest',
    'detail.current': 'Installed',
    'detail.install_this': 'Install this version',
    'detail.game_code': 'Game code',
    'detail.installed_in': 'Installed in',
    'detail.files': '{n} file(s)',
    'detail.auto': 'Orbel Launcher puts the files in the right place, keeps a copy of what it replaces and can remove everything cleanly.',
    'detail.online': 'This project is played online: nothing to install, the “Play” button opens the game.',
    'detail.paid': "Paid project: it is bought from the creator's store.",
    'detail.no_file': 'No archive is available yet.',
    'detail.verify': 'Verify files',
    'detail.verify_ok': 'All files are present and intact.',
    'detail.verify_bad': '{m} missing, {x} modified: reinstall the project to repair it.',
    'detail.code_files': 'Contains executable code (.asi/.dll)',
    'detail.manual': "Manual installation: the archive is saved to your Downloads folder; follow the creator's instructions to install it.",
    'detail.no_method': "The creator hasn't set the installation method yet: the archive is saved to Downloads for you to install by hand.",
  });

  I18N.extend('ru', {
    'common.install': 'Установить',
    'common.update': 'Обновить',
    'common.uninstall': 'Удалить',
    'common.play': 'Играть',
    'common.copy': 'Копировать',
    'common.copied': 'Скопировано!',
    'common.cancel': 'Отмена',
    'common.continue': 'Продолжить',
    'common.close': 'Закрыть',
    'common.open_folder': 'Открыть папку',
    'common.view_site': 'Открыть на сайте',
    'common.retry': 'Повторить',
    'common.back': 'Назад',
    'common.installed': 'Установлено',
    'common.update_available': 'Обновление',
    'common.free': 'Бесплатно',
    'common.paid': 'Платно',
    'common.by': 'Автор:',
    'common.with': 'при участии',
    'common.and': 'и',
    'common.loading': 'Загрузка…',
    'common.error': 'Что-то пошло не так.',
    'common.add_lib': 'Добавить в библиотеку',
    'common.in_lib': 'В моей библиотеке',
    'common.buy': 'Купить',
    'common.browse': 'Обзор…',
    'common.save': 'Сохранить',
    'common.remove': 'Убрать',
    'common.queued': 'В очереди',
    'common.download': 'Скачать',
    'common.downloaded': 'Скачано',
    'common.verified': 'Проверенный автор',

    'time.now': 'только что',
    'time.min': '{n} мин назад',
    'time.h': '{n} ч назад',
    'time.d': '{n} дн. назад',

    'dur.lt_min': 'меньше минуты',
    'dur.min': '{m} мин',
    'dur.h': '{h} ч',
    'dur.hm': '{h} ч {m} мин',

    'user.guest': 'Гость',
    'user.login': 'Войти',
    'user.logout': 'Выйти',
    'user.offline': 'не в сети',

    'err.offline': 'Не удаётся связаться с сайтом Kavrin Interactive. Проверь подключение.',
    'err.network': 'Ошибка сети.',
    'err.access_denied': 'В эту папку нельзя записывать. Проверь её права доступа или выбери другую папку.',
    'err.checksum': 'Скачанный архив повреждён (SHA-256 не совпадает): он удалён, ничего не установлено. Попробуй ещё раз.',
    'err.unsupported_format': 'Формат архива не распознан: ничего не установлено.',
    'err.bad_archive': 'Архив не читается.',
    'err.unsafe_archive': 'В архиве опасный путь: установка отменена.',
    'err.blocked_files': 'В архиве есть программы Windows (.exe, .bat…): ради безопасности Orbel Launcher их не устанавливает.',
    'err.paid': 'Платный проект: купи его на странице проекта.',
    'err.not_installable': 'В этот проект играют онлайн: нажми кнопку «Играть».',
    'err.no_file': 'Для этого проекта нет архива.',
    'err.unauthorized': 'Сессия истекла: войди снова.',
    'err.no_resource': 'В архиве не найден ресурс FiveM/RedM (нет fxmanifest.lua).',
    'err.empty_archive': 'Архив пуст.',
    'err.need_path': 'Чтобы установить этот проект, нужна папка игры.',
    'err.invalid_path': 'Эта папка не похожа на нужную папку игры.',
    'err.cancelled': 'Загрузка отменена.',
    'err.invalid_credentials': 'Неверные данные для входа. Аккаунт создан через Google или Discord? Используй «Войти через сайт».',
    'err.too_many_attempts': 'Слишком много попыток. Попробуй снова через 15 минут.',
    'err.expired_token': 'Срок действия кода истёк: начни вход заново.',
    'err.access_declined': 'Вход отклонён на сайте.',

    'login.title': 'Вход',
    'login.lead': 'Используй аккаунт Kavrin Interactive: твоя библиотека синхронизируется с сайтом.',
    'login.email': 'Email или ник',
    'login.password': 'Пароль',
    'login.submit': 'Войти',
    'login.skip': 'Продолжить без аккаунта',
    'login.register': 'Создать аккаунт',
    'login.forgot': 'Забыли пароль?',
    'login.note': 'Твой пароль никогда не сохраняется: в связке ключей рабочего стола (Secret Service) хранится только токен сессии.',
    'login.loading': 'Вход…',
    'login.web': 'Войти через сайт',
    'login.web_hint': 'Google, Discord или сессия, уже открытая в браузере.',
    'login.or': 'или по email',

    'web.title': 'Разреши доступ приложению на сайте',
    'web.lead': 'В браузере открылась страница. Войди там, если нужно, проверь, что на ней показан этот код, и нажми «Разрешить».',
    'web.waiting': 'Ждём твоего разрешения…',
    'web.reopen': 'Открыть страницу снова',
    'web.denied': 'Вход отклонён на сайте.',

    'nav.library': 'Моя библиотека',
    'nav.explore': 'Обзор',
    'nav.updates': 'Обновления',
    'nav.settings': 'Настройки',
    'nav.studio': 'Моя студия',
    'nav.moderation': 'Модерация',

    'toast.installed': '{t} установлен.',
    'toast.uninstalled': '{t} удалён.',
    'toast.lib_add': 'Добавлено в библиотеку.',
    'toast.lib_rm': 'Убрано из библиотеки.',
    'toast.need_login': 'Войди, чтобы пользоваться библиотекой.',
    'toast.updates': 'Доступно обновлений: {n}.',
    'toast.welcome': 'Добро пожаловать, {u}!',
    'toast.downloaded': '{t}: архив сохранён в {d}.',

    'job.prepare': 'Подготовка…',
    'job.download': 'Загрузка',
    'job.verify': 'Проверка SHA-256…',
    'job.extract': 'Распаковка…',
    'job.remove_previous': 'Удаление предыдущей версии…',
    'job.install': 'Копирование файлов',
    'job.done': 'Установлено',
    'job.error': 'Ошибка',
    'job.waiting': 'Ждём твоего подтверждения',
    'job.cancel': 'Отмена',

    'modal.code.title': 'Исполняемый код',
    'modal.code.text': 'Этот мод содержит файлы, которые запускает игра (плагины .asi или .dll). Для GTA V это обычное дело, но такие файлы могут быть опасны. Проект прошёл модерацию.',
    'modal.code.ok': 'Всё равно установить',
    'modal.blocked.title': 'Установка отклонена',
    'modal.path.title': 'Нужна папка',
    'modal.path.choose': 'Выбрать папку',
    'modal.uninstall.title': 'Удалить {t}?',
    'modal.uninstall.text': 'Файлы, добавленные Orbel Launcher, будут удалены, а заменённые им файлы вернутся на место.',
    'modal.choose_dir': 'Куда установить «{t}»?',

    'conflict.title': 'Файлы уже используются другим модом',
    'conflict.text': 'Этот проект заменяет файлы, установленные проектами: {p}. Если продолжить, другой мод может сломаться (его файлы сохранятся и вернутся при удалении).',
    'conflict.ok': 'Всё равно заменить',

    'upd.eyebrow': 'Обновления',
    'upd.title': 'Обновления',
    'upd.lead': 'Сравнивает установленные версии с опубликованными на сайте.',
    'upd.check': 'Проверить',
    'upd.all': 'Обновить всё',
    'upd.none': 'Всё обновлено',
    'upd.none_text': 'Ни у одного установленного проекта нет новой версии.',
    'upd.nothing': 'Нет установленных проектов',
    'upd.nothing_text': 'Обновления появятся здесь, когда ты установишь проекты.',
    'upd.unavailable': 'Больше нет на сайте',
    'upd.notes': 'Что нового',
    'upd.checked': 'Проверено {t}',

    'appupd.title': 'Новая версия',
    'appupd.install': 'Установить обновление',
    'appupd.installing': 'Установка…',
    'appupd.update': 'Обновить',
    'appupd.uptodate': 'актуальна',
    'appupd.none': 'Обновлений нет',

    'explore.eyebrow': 'Обзор',
    'explore.title': 'Все проекты',
    'explore.search': 'Искать мод, автора, ключевое слово…',
    'explore.all_types': 'Все типы',
    'explore.all_cats': 'Все категории',
    'explore.free': 'Бесплатные',
    'explore.sort.recent': 'Сначала новые',
    'explore.sort.updated': 'Недавно обновлённые',
    'explore.sort.downloads': 'Самые скачиваемые',
    'explore.sort.rating': 'С лучшей оценкой',
    'explore.sort.title': 'Название (А–Я)',
    'explore.more': 'Показать ещё',
    'explore.results': 'Проектов: {n}',
    'explore.none': 'Подходящих проектов нет',
    'explore.none_text': 'Попробуй другие слова или убери фильтры.',
    'explore.featured': 'Избранное',

    'lib.eyebrow': 'Библиотека',
    'lib.title': 'Моя библиотека',
    'lib.lead': 'Установленные проекты и те, что ты добавил на сайте.',
    'lib.installed': 'Установлено',
    'lib.favorites': 'Добавлено в библиотеку',
    'lib.empty': 'Пока здесь пусто',
    'lib.empty_text': 'Открой проекты Orbel и установи их в один клик.',
    'lib.go_explore': 'Смотреть проекты',
    'lib.login_hint': 'Войди, чтобы увидеть проекты, добавленные в библиотеку на сайте.',
    'lib.setup': 'Укажи, где установлены твои игры, чтобы Orbel Launcher знал, куда класть файлы.',
    'lib.setup_btn': 'Настроить',

    'set.eyebrow': 'Настройки',
    'set.title': 'Настройки',
    'set.account': 'Аккаунт',
    'set.games': 'Папки игр',
    'set.games_lead': 'Orbel Launcher устанавливает каждый тип проекта в нужную папку. Найденные папки проверяются (например, есть ли там GTA5.exe).',
    'set.detect': 'Найти мои игры',
    'set.detected': 'Найдено папок: {n}.',
    'set.detected_none': 'Новых папок не найдено.',
    'set.not_set': 'Не задано',
    'set.invalid': 'Папка не найдена',
    'set.prefs': 'Предпочтения',
    'set.lang': 'Язык',
    'set.check_start': 'Проверять обновления при запуске',
    'set.check_start_hint': 'Установленные проекты и новая версия приложения.',
    'set.clean': 'Удалять архивы после установки',
    'set.clean_hint': 'Освобождает место; при переустановке файл скачивается снова.',
    'set.about': 'О программе',
    'set.version': 'Версия',
    'set.check_app': 'Проверить обновления',
    'set.data': 'Данные приложения',
    'set.app_uptodate': 'У тебя последняя версия Orbel Launcher.',
    'set.logged_as': 'Вход выполнен как {u}',
    'set.not_logged': 'Вход не выполнен',
    'set.saved': 'Сохранено.',
    'set.also_found': 'Также найдено:',
    'set.use_this': 'Использовать эту',

    'detail.overview': 'Обзор',
    'detail.versions': 'Версии',
    'detail.install': 'Установка',
    'detail.team': 'Команда',
    'detail.version': 'Версия',
    'detail.updated': 'Обновлено',
    'detail.size': 'Размер',
    'detail.downloads': 'Загрузки',
    'detail.type': 'Тип',
    'detail.installs_to': 'Куда устанавливается',
    'detail.category': 'Категория',
    'detail.language': 'Язык',
    'detail.requirements': 'Требования',
    'detail.instructions': 'Инструкции автора',
    'detail.no_desc': 'Описания нет.',
    'detail.latest': 'Последняя',
    'detail.current': 'Установлена',
    'detail.install_this': 'Установить эту версию',
    'detail.game_code': 'Код игры',
    'detail.installed_in': 'Установлено в',
    'detail.files': 'Файлов: {n}',
    'detail.auto': 'Orbel Launcher раскладывает файлы по нужным местам, сохраняет копию того, что заменяет, и может всё аккуратно удалить.',
    'detail.online': 'В этот проект играют онлайн: ничего устанавливать не нужно, кнопка «Играть» открывает игру.',
    'detail.paid': 'Платный проект: его покупают в магазине автора.',
    'detail.no_file': 'Архивов пока нет.',
    'detail.verify': 'Проверить файлы',
    'detail.verify_ok': 'Все файлы на месте и не изменены.',
    'detail.verify_bad': 'Отсутствует: {m}, изменено: {x}. Переустанови проект, чтобы всё исправить.',
    'detail.code_files': 'Содержит исполняемый код (.asi/.dll)',
    'detail.manual': 'Ручная установка: архив сохраняется в папку «Загрузки»; установи его по инструкции автора.',
    'detail.no_method': 'Автор ещё не указал способ установки: архив сохраняется в «Загрузки», его нужно установить вручную.',
  });
})();
