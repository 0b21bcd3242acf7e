"""A site on real Linux NFS: a file server and two workstations (four where
the machine has a core for each guest; the two more take part in the case
of four runs at once), each a qemu guest (emulated, no KVM) booting Debian
12's cloud kernel, on a network of their own (tap devices on a bridge in a
network namespace this script makes; no address outside it). The server runs nfs-kernel-server and
exports /srv/dist, /srv/home and the small /srv/small (NFSv4.2 and NFSv3,
root_squash); the workstations run the installed drovel package with the
scripted back end and an installation tool at the configured path that
exits 0. Every check is made on the server's own copy of the export.

    tests/site/run DEBDIR [CASE...]

tests/site/run is its command; the bench imports it as a module. DEBDIR
holds the drovel .debs (scripts/package DIR). The guests' root file
system is made with debootstrap and cached under
$XDG_CACHE_HOME/drovel-site (default ~/.cache/drovel-site), keyed by the
package list and the guest's init (the Debian root) and by the .debs (the
image with drovel installed; one unused for a day goes); remove that
folder to rebuild. Everything it
starts is stopped by pid. Exits 77 (skipped) with the reason where the
site cannot be built or qemu cannot run; 1 when a case fails.
"""
import base64
import hashlib
import json
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SUITE = "bookworm"
# The guests' packages: the cloud kernel (NFS client and server as modules)
# with the initramfs that loads virtio, the NFS server and client, and what
# the cases use.
PACKAGES = ["linux-image-cloud-amd64", "initramfs-tools", "nfs-kernel-server", "nfs-common", "rpcbind", "kmod",
            "iproute2", "procps", "e2fsprogs", "util-linux", "gzip", "tar"]
NET = "192.168.34."
SERVER_IP = NET + "1"
USERS = [("alice", 1000), ("bob", 1001)]
WAIT = 300  # seconds any one step may take under emulation before the case fails
# The server and four workstations, each an emulated guest of one core,
# where the machine has a core for each; otherwise two workstations.
EXTRA_WORKSTATIONS = (os.cpu_count() or 1) >= 5
STARTED = []  # every guest started, for a stop from outside


def say(text):
    print(text, flush=True)


def skip(reason):
    say("skipped: " + reason)
    sys.exit(SKIP)


def sh(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def cache_dir():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "drovel-site")


def digest(*parts):
    h = hashlib.sha256()
    for part in parts:
        h.update(part if isinstance(part, bytes) else part.encode())
        h.update(b"\0")
    return h.hexdigest()[:16]


def mirror():
    out = subprocess.run(["apt-get", "indextargets", "--format", "$(REPO_URI) $(RELEASE)"], capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        uri, _, release = line.partition(" ")
        if release == SUITE:
            return uri
    return "http://deb.debian.org/debian/"


def in_chroot(root, script):
    """Runs a shell script in the root, with its own /proc, in a mount
    namespace of its own."""
    sh("unshare", "--mount", "--propagation", "private", "sh", "-euc",
       'mount -t proc proc "$1/proc"; chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin '
       'DEBIAN_FRONTEND=noninteractive sh -euc "$2" 2>&1', "chroot", root, script, stdout=subprocess.PIPE,
       stderr=subprocess.STDOUT, text=True)


def base_root(cache):
    """The Debian root, made once for the package list."""
    key = digest(SUITE, " ".join(PACKAGES))
    root = os.path.join(cache, "base-" + key)
    if os.path.isdir(root):
        return root, key
    for old in os.listdir(cache):
        if old.startswith("base-"):
            shutil.rmtree(os.path.join(cache, old), ignore_errors=True)
    work = root + ".new"
    shutil.rmtree(work, ignore_errors=True)
    say("site: making the guests' Debian root with debootstrap (once; cached in %s)" % cache)
    log = work + ".log"
    with open(log, "w") as f:
        done = subprocess.run(["debootstrap", "--variant=minbase", "--include=" + ",".join(PACKAGES), SUITE, work,
                               mirror()], stdout=f, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        with open(log) as f:
            tail = f.read()[-2000:]
        shutil.rmtree(work, ignore_errors=True)
        skip("debootstrap could not make the guests' root:\n" + tail)
    os.remove(log)
    os.rename(work, root)
    return root, key


def site_image(cache, debdir):
    """The guests' root file system image (ext4) with the drovel packages
    installed and the guest init, and the kernel and initramfs to boot it."""
    debs = sorted(f for f in os.listdir(debdir) if f.endswith(".deb"))
    if not any(f.startswith("drovel_") for f in debs):
        skip("no drovel .deb in " + debdir)
    base, base_key = base_root(cache)
    with open(os.path.join(HERE, "guest-init"), "rb") as f:
        init = f.read()
    parts = [base_key, init]
    for deb in debs:
        with open(os.path.join(debdir, deb), "rb") as f:
            parts.append(hashlib.sha256(f.read()).hexdigest())
    image = os.path.join(cache, "image-" + digest(*parts))
    if os.path.isdir(image):
        os.utime(image)
        return image
    # Images of other .debs go once unused for a day: another run may be
    # booting or making one meanwhile.
    for old in os.listdir(cache):
        path = os.path.join(cache, old)
        try:
            stale = old.startswith("image-") and time.time() - os.stat(path).st_mtime > 86400
        except OSError:
            continue
        if stale:
            shutil.rmtree(path, ignore_errors=True)
    work = "%s.new-%d" % (image, os.getpid())
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    root = os.path.join(work, "root")
    say("site: installing the drovel packages into a copy of the guests' root")
    sh("cp", "-a", base, root)
    os.makedirs(os.path.join(root, "debs"))
    for deb in debs:
        shutil.copy(os.path.join(debdir, deb), os.path.join(root, "debs"))
    shutil.copy("/etc/resolv.conf", os.path.join(root, "etc/resolv.conf"))
    users = "".join("useradd -m -u %d -G staff %s\n" % (uid, name) for name, uid in USERS)
    try:
        in_chroot(root, "apt-get -q update\napt-get -q install -y --no-install-recommends $(ls /debs/drovel_*.deb)\n"
                  + users + "rm -rf /debs /var/lib/apt/lists/* /var/cache/apt/*.bin\n")
    except subprocess.CalledProcessError as e:
        shutil.rmtree(work, ignore_errors=True)
        skip("the drovel packages could not be installed into the guests' root (apt): %s" % e.stdout[-2000:])
    with open(os.path.join(root, "sbin/site-init"), "wb") as f:
        f.write(init)
    os.chmod(os.path.join(root, "sbin/site-init"), 0o755)
    boot = os.path.join(root, "boot")
    for name in os.listdir(boot):
        if name.startswith("vmlinuz-"):
            shutil.copy(os.path.join(boot, name), os.path.join(work, "vmlinuz"))
        if name.startswith("initrd.img-"):
            shutil.copy(os.path.join(boot, name), os.path.join(work, "initrd"))
    sh("mke2fs", "-q", "-t", "ext4", "-d", root, "-L", "siteroot", os.path.join(work, "root.ext4"), "2000M",
       stdout=subprocess.DEVNULL)
    shutil.rmtree(root)
    try:
        os.rename(work, image)
    except OSError:  # another run made it meanwhile
        shutil.rmtree(work, ignore_errors=True)
    return image


class Guest:
    """One qemu guest, served by guest-init on its second serial port."""

    def __init__(self, image, work, name, index, disks=()):
        self.name = name
        self.ip = NET + str(index)
        sock = os.path.join(work, name + ".sock")
        self.console = os.path.join(work, name + ".console")
        tap = "site%d" % index
        sh("ip", "tuntap", "add", "dev", tap, "mode", "tap")
        sh("ip", "link", "set", tap, "master", "sitebr", "up")
        # A translation cache of 256 MiB: with qemu's 1 GiB a guest grew to
        # 1.5 GB, five of them to the memory of a machine that runs a build.
        args = ["qemu-system-x86_64", "-accel", "tcg,tb-size=256", "-m", "512", "-smp", "1", "-display", "none",
                "-monitor", "none", "-no-reboot", "-kernel", os.path.join(image, "vmlinuz"), "-initrd",
                os.path.join(image, "initrd"), "-append",
                "root=/dev/vda rw console=ttyS0 panic=-1 quiet init=/sbin/site-init site.name=%s site.ip=%s/24" %
                (name, self.ip), "-drive", "file=%s,format=raw,if=virtio,snapshot=on" %
                os.path.join(image, "root.ext4")]
        for disk in disks:
            args += ["-drive", "file=%s,format=raw,if=virtio" % disk]
        args += ["-netdev", "tap,id=n0,ifname=%s,script=no,downscript=no" % tap, "-device",
                 "virtio-net-pci,netdev=n0,mac=52:54:00:34:00:%02x" % index, "-serial", "file:" + self.console,
                 "-chardev", "socket,id=agent,path=%s,server=on,wait=off" % sock, "-serial", "chardev:agent"]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=open(self.console + ".qemu", "w"))
        STARTED.append(self)
        self.sock = socket.socket(socket.AF_UNIX)
        deadline = time.monotonic() + 30
        while True:
            try:
                self.sock.connect(sock)
                break
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    self.proc.kill()
                    self.proc.wait()
                    raise RuntimeError(self.why("qemu did not start"))
                time.sleep(0.1)
        self.sock.settimeout(WAIT + 60)
        self.io = self.sock.makefile("rwb", buffering=0)

    def why(self, what):
        text = ""
        for path in (self.console + ".qemu", self.console):
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += f.read()[-1500:]
        return "%s: %s\n%s" % (self.name, what, text)

    def ready(self):
        line = self.io.readline()
        if not line.startswith(b"@@ready"):
            raise RuntimeError(self.why("the guest did not come up"))

    def run(self, script, check=True):
        """Runs a shell script as root in the guest; its output, or with
        check=False its status and output."""
        try:
            self.io.write(base64.b64encode(script.encode()) + b"\n")
            out = self.io.readline()
            rc = self.io.readline()
        except TimeoutError:
            raise RuntimeError(self.why("no answer in %d s to:\n%s" % (WAIT + 60, script[:400])))
        if not out.startswith(b"@@out") or not rc.startswith(b"@@rc"):
            raise RuntimeError(self.why("the guest stopped answering"))
        text = base64.b64decode(out[6:].strip()).decode(errors="replace")
        status = int(rc.split()[1])
        if check:
            if status != 0:
                raise AssertionError("%s: status %d from:\n%s\n%s" % (self.name, status, script, text))
            return text
        return status, text

    def waits(self):
        """What the guest's processes wait on, with the kernel stacks of
        those that cannot be interrupted, and the end of the runs' output."""
        return self.run("ps -eo pid,stat,wchan:32,args | grep -v ' \\[' | tail -n 40\n"
                        "for p in $(ps -eo pid=,stat= | awk '$2 ~ /D/ {print $1}'); do echo \"== $p\"; "
                        "cat /proc/$p/stack; done\nfor f in /tmp/*.out; do echo \"== $f\"; tail -n 20 \"$f\"; done\n"
                        "echo '== the kernel'; dmesg | tail -n 20",
                        check=False)[1]

    def stop(self):
        """Ends qemu, by its pid (nothing of the guest is kept)."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.sock.close()


def until_true(guest, condition, what):
    """Waits in the guest, at most WAIT seconds of its clock, until a shell
    condition holds; says what the guest's processes wait on when it never
    does."""
    status, _ = guest.run("end=$(($(cut -d. -f1 /proc/uptime) + %d)); until %s; do "
                          "[ $(cut -d. -f1 /proc/uptime) -lt $end ] || exit 1; sleep 0.1; done" % (WAIT, condition),
                          check=False)
    if status != 0:
        raise AssertionError("%s: never came: %s\n%s" % (guest.name, what, guest.waits()))


SERVER_SETUP = r"""
mkfs.ext4 -q -F /dev/vdb && mkfs.ext4 -q -F -m 0 /dev/vdc
mkdir -p /srv/main /srv/small && mount /dev/vdb /srv/main && mount /dev/vdc /srv/small
rmdir /srv/small/lost+found
mkdir /srv/main/dist /srv/main/home /srv/dist /srv/home
mount --bind /srv/main/dist /srv/dist && mount --bind /srv/main/home /srv/home
for d in /srv/dist /srv/small; do chown root:staff $d; chmod 1775 $d; done
for u in alice bob; do install -d -o $u -g $u -m 0755 /srv/home/$u; done
cat > /etc/exports <<EOF
/srv/dist %(net)s0/24(rw,sync,no_subtree_check)
/srv/home %(net)s0/24(rw,sync,no_subtree_check)
/srv/small %(net)s0/24(rw,sync,no_subtree_check)
EOF
modprobe nfsd
mount -t nfsd nfsd /proc/fs/nfsd
echo 10 > /proc/fs/nfsd/nfsv4leasetime
echo 10 > /proc/fs/nfsd/nfsv4gracetime
sysctl -q fs.nfs.nlm_grace_period=10
rpcbind -w
rpc.statd --no-notify
exportfs -ra
rpc.mountd
rpc.nfsd 8
"""

# The installation tool: records its arguments and waits while the case
# holds it. The tar and cp wrappers wait while the case holds the unpack or
# the copy, so that runs and faults meet at a point the case chooses.
WORKSTATION_SETUP = r"""
cat > /usr/sbin/Instarra <<'EOF'
#!/bin/sh
echo "$*" >> /tmp/instarra.log
while [ -e /tmp/hold-tool ]; do sleep 0.1; done
exit 0
EOF
chmod 755 /usr/sbin/Instarra
for p in tar cp; do
  mv /usr/bin/$p /usr/bin/$p.real
  cat > /usr/bin/$p <<EOF
#!/bin/sh
: > /tmp/$p-started
while [ -e /tmp/hold-$p ]; do sleep 0.1; done
exec /usr/bin/$p.real "\$@"
EOF
  chmod 755 /usr/bin/$p
done
rpcbind -w
rpc.statd --no-notify
"""


class Site:
    """The server (192.168.34.1) and the workstations ws1 and ws2 (ws, the
    ones every case uses; all: with ws3 and ws4 where there are), set up
    and with the export and the homes mounted (NFSv4.2)."""

    def __init__(self, image, work):
        self.work = work
        self.guests = []
        disks = []
        for name, size in (("main", "1G"), ("small", "32M")):
            path = os.path.join(work, name + ".img")
            sh("truncate", "-s", size, path)
            disks.append(path)
        try:
            self.server = self.start(image, "server", 1, disks)
            self.ws = [self.start(image, "ws1", 11), self.start(image, "ws2", 12)]
            # Two more where the machine has a core for each guest.
            self.all = self.ws + [self.start(image, "ws%d" % n, 10 + n) for n in (3, 4) if EXTRA_WORKSTATIONS]
            for guest in self.guests:
                guest.ready()
            self.server.run(SERVER_SETUP % {"net": NET})
            for ws in self.all:
                ws.run(WORKSTATION_SETUP)
            self.mount("vers=4.2")
        except (RuntimeError, AssertionError):
            self.stop()
            raise

    def start(self, image, name, index, disks=()):
        guest = Guest(image, self.work, name, index, disks)
        self.guests.append(guest)
        return guest

    def mount(self, options, dist="/srv/dist"):
        """Mounts the export at /usr/dist and the homes at /home on both
        workstations (hard mounts, the default)."""
        for ws in self.all:
            ws.run("mountpoint -q /usr/dist && umount /usr/dist; mountpoint -q /home && umount /home\n"
                   "mkdir -p /usr/dist\n"
                   "mount -t nfs -o %s %s:%s /usr/dist\n"
                   "mount -t nfs -o %s %s:/srv/home /home\n" % (options, SERVER_IP, dist, options, SERVER_IP))

    def server_state(self):
        """The server's locks and its NFSv4 clients with their states."""
        return "the server's locks and clients:\n" + self.server.run(
            "cat /proc/locks; for c in /proc/fs/nfsd/clients/*; do echo \"== $c\"; cat $c/info $c/states; done; "
            "echo '== the kernel'; dmesg | tail -n 20",
            check=False)[1]

    def nic_resets(self):
        """The resets of the guests' network cards (guest-init's watch), a
        line each, by the guests that still run."""
        text = ""
        for guest in self.guests:
            if guest.proc.poll() is None:
                text += "".join("%s: %s\n" % (guest.name, line) for line in
                                guest.run("cat /run/nic-resets 2> /dev/null; true").splitlines())
        return text

    def stop(self):
        for guest in self.guests:
            guest.stop()


# --- what the cases do on the guests -----------------------------------------------------------------------

def make_download(ws, user, path, tree, files):
    """Makes a tar download of `files` (name -> size in KiB, random bytes)
    under the top directory `tree`, as `user`; returns the md5 listing."""
    script = "set -e\numask 022\nsrc=$(mktemp -d)\nmkdir -p \"$src/%s\"\n" % tree
    for name, kib in files.items():
        script += "mkdir -p \"$(dirname \"$src/%s/%s\")\"\n" % (tree, name)
        script += "head -c %dK /dev/urandom > \"$src/%s/%s\"\n" % (kib, tree, name)
    script += ("cd \"$src\" && tar.real -cf %s %s\nfind %s -type f | sort | xargs md5sum\ncd / && rm -rf \"$src\"\n"
               % (shlex.quote(path), tree, tree))
    return ws.run("setpriv --reuid=%s --regid=%s --init-groups sh -c %s" % (user, user, shlex.quote(script)))


def server_listing(server, top):
    """The md5 listing of the tree `top` on the server's own disk."""
    return server.run("cd /srv/dist && find %s -type f | sort | xargs md5sum" % top)


def start_drovel(ws, run, user, archive, answers, trace=False):
    """Starts drovel in the background as `user` on `archive` with the
    scripted answers (trace: with its trace on standard output); the run's
    files are /tmp/RUN.*."""
    home = "/root" if user == "root" else "/home/" + user
    who = "" if user == "root" else "setpriv --reuid=%s --regid=%s --init-groups " % (user, user)
    ws.run("rm -f /tmp/%(r)s.*\nprintf '%(a)s' > /tmp/%(r)s.answers\nchmod 644 /tmp/%(r)s.answers\n"
           "( cd %(h)s && %(w)senv -i HOME=%(h)s PATH=/usr/bin:/bin %(d)sTEV_SCRIPT=/tmp/%(r)s.answers "
           "TEV_TRANSCRIPT=/tmp/%(r)s.json drovel %(ar)s > /tmp/%(r)s.out 2>&1; echo $? > /tmp/%(r)s.st; "
           "mv /tmp/%(r)s.st /tmp/%(r)s.rc ) > /dev/null 2>&1 &\n"
           % {"r": run, "a": "".join(a + "\\n" for a in answers), "h": home, "w": who, "ar": shlex.quote(archive),
              "d": "DROVEL_DEBUG= " if trace else ""})


def finish_drovel(ws, run):
    """Waits for the run to end; its status, dialog messages and output."""
    until_true(ws, "[ -e /tmp/%s.rc ]" % run, "the end of drovel run " + run)
    rc = int(ws.run("cat /tmp/%s.rc" % run))
    messages = [json.loads(line).get("message") for line in ws.run("cat /tmp/%s.json" % run).splitlines()
                if '"event":"post"' in line]
    return rc, [m for m in messages if m], ws.run("cat /tmp/%s.out" % run)


def release(ws, what):
    ws.run("rm -f /tmp/hold-%s" % what)


def hold(ws, what):
    ws.run("touch /tmp/hold-%s; rm -f /tmp/%s-started" % (what, what))


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def kept_after_blocked_save(messages):
    """A save that /usr/dist could not take: its notice (what stayed, then
    why after an empty line), and the named keep question, answered Save
    and the chooser's Return. The notice and where the distribution is
    kept; None, None without the named question."""
    named = [i for i, m in enumerate(messages) if "directory has been created to serve" in m]
    if not named or named[-1] == 0:
        return None, None
    i = named[-1]
    return messages[i - 1], messages[i].split(" ")[1]


def blocked_save_told(rc, messages):
    notice, kept = kept_after_blocked_save(messages)
    return (rc == 0 and notice is not None and "\n\n" in notice and
            notice.startswith(("Nothing of the distribution could be moved to /usr/dist.",
                               "Not all of the distribution could be moved into /usr/dist.")) and
            kept.startswith("/home/alice/dist") and messages[-1].startswith("The directory has been saved")), kept


def saved(messages):
    return any(m.startswith("The distribution has been saved in /usr/dist") for m in messages)


# --- the cases ---------------------------------------------------------------------------------------------

def case_different_downloads(site):
    """Two workstations unpack and save different downloads into /usr/dist
    at the same time: both trees whole on the server, nothing else left."""
    ws1, ws2 = site.ws
    want = {}
    for ws, tree in ((ws1, "pkga"), (ws2, "pkgb")):
        want[tree] = make_download(ws, "alice", "/home/alice/%s.tar" % tree, tree,
                                   {"bin/tool": 300, "doc/readme": 4, "lib/data": 2000})
    for ws in site.ws:
        hold(ws, "tar")
    start_drovel(ws1, "a", "alice", "/home/alice/pkga.tar", ["1", "1"])
    start_drovel(ws2, "b", "alice", "/home/alice/pkgb.tar", ["1", "1"])
    for ws in site.ws:
        until_true(ws, "[ -e /tmp/tar-started ] || [ -e /tmp/*.rc ]", "the unpack")
    for ws in site.ws:
        release(ws, "tar")
    for ws, run in ((ws1, "a"), (ws2, "b")):
        rc, messages, out = finish_drovel(ws, run)
        check(rc == 0 and saved(messages), "run %s: status %d, %s %s" % (run, rc, messages, out))
    for tree in want:
        check(server_listing(site.server, tree) == want[tree], tree + " is not whole on the server")
        check(site.server.run("stat -c %s /srv/home/alice/" + tree + ".tar").strip() == "0",
              tree + ".tar was not emptied on the server")
    left = site.server.run("cd /srv/dist && ls -A")
    check(left.split() == ["pkga", "pkgb"], "left in /srv/dist: " + left)
    site.server.run("rm -rf /srv/dist/* /srv/home/alice/*")


def same_download_twice(site, kept_apart=True):
    """The same download in the shared home opened on both workstations at
    once: the first unpacks and saves, the second, finding the lock held
    before it posts its note, is told that another run is unpacking it.
    Unless the runs are not kept apart (nolock): then nothing may be lost."""
    ws1, ws2 = site.ws
    want = make_download(ws1, "alice", "/home/alice/same.tar", "same", {"a": 500, "b/c": 1500})
    hold(ws1, "tar")
    hold(ws2, "tar")
    start_drovel(ws1, "one", "alice", "/home/alice/same.tar", ["1", "1"])
    until_true(ws1, "[ -e /tmp/tar-started ] || [ -e /tmp/one.rc ]", "the first unpack")
    start_drovel(ws2, "two", "alice", "/home/alice/same.tar", ["1", "1"])
    # The second run waits on the lock (flock, syscall 73) or has ended or
    # reached its own unpack.
    until_true(ws2, "[ -e /tmp/two.rc ] || [ -e /tmp/tar-started ] || "
               "grep -qs '^73 ' $(for p in $(pgrep -x drovel); do echo /proc/$p/syscall; done) /dev/null",
               "the second run waiting on the lock")
    release(ws2, "tar")
    release(ws1, "tar")
    rc1, messages1, out1 = finish_drovel(ws1, "one")
    rc2, messages2, out2 = finish_drovel(ws2, "two")
    check(server_listing(site.server, "same") == want, "the distribution is not whole on the server")
    if kept_apart:
        check(rc1 == 0 and saved(messages1), "the first run: status %d, %s %s" % (rc1, messages1, out1))
        check(rc2 == 1 and messages2 == ["Another run of the installer is unpacking /home/alice/same.tar."],
              "the second run: status %d, %s %s" % (rc2, messages2, out2))
        left = site.server.run("cd /srv/dist && ls -A")
        check(left.split() == ["same"], "left in /srv/dist: " + left)
    else:
        say("two runs on one download, not kept apart: %r, %r" % ((rc1, messages1), (rc2, messages2)))
    check(site.server.run("stat -c %s /srv/home/alice/same.tar").strip() == "0",
          "the download was not emptied on the server")
    site.server.run("rm -rf /srv/dist/* /srv/home/alice/*")


def case_same_download(site):
    same_download_twice(site)


def case_nfs3_locks(site):
    site.mount("vers=3")
    try:
        case_different_downloads(site)
        same_download_twice(site)
    finally:
        site.mount("vers=4.2")


def case_nfs3_nolock(site):
    site.mount("vers=3,nolock")
    try:
        case_different_downloads(site)
        same_download_twice(site, kept_apart=False)
    finally:
        site.mount("vers=4.2")


def case_root_squashed(site):
    """Root on a workstation, squashed to nobody by the server: it reads
    /usr/dist but cannot write there, so the distribution is unpacked beside
    root's download and the keep question offers to keep it there; the
    trust rule finds /usr/dist root's own (it is, on the server) and gives
    no reason."""
    ws1 = site.ws[0]
    ws1.run("ls /usr/dist > /dev/null")
    status, out = ws1.run("touch /usr/dist/root-was-here", check=False)
    check(status != 0 and "Permission denied" in out, "root could write into /usr/dist: " + out)
    kept_beside_the_download(site, ws1, None)


def kept_beside_the_download(site, ws1, reason):
    """Root answers Save at the named keep question (reason: the text after
    "/usr/dist was not used: ", None for none) and Return in the chooser:
    status 0, the tree kept beside the download, nothing in /srv/dist."""
    want = make_download(ws1, "root", "/root/r.tar", "rpkg", {"f": 100})
    try:
        start_drovel(ws1, "r", "root", "/root/r.tar", ["1", "1", "1"])
        rc, messages, out = finish_drovel(ws1, "r")
        say("root sees: %r" % messages)
        check(rc == 0, "status %d %s %s" % (rc, messages, out))
        question = messages[1] if len(messages) > 1 else ""
        check(question.startswith("The /root/dist") and
              (("/usr/dist was not used" not in question) if reason is None else
               question.endswith("\n\n/usr/dist was not used: " + reason)), "the keep question: %r" % messages[1:])
        kept = question.split(" ")[1]
        check(messages[-1].startswith("The directory has been saved") and kept in messages[-1],
              "kept: %r" % messages[-1])
        check(site.server.run("ls -A /srv/dist") == "", "something was made in /srv/dist")
        check(ws1.run("cd %s && find rpkg -type f | sort | xargs md5sum" % shlex.quote(kept)) == want,
              "the tree is kept whole")
        ws1.run("rm -rf %s" % shlex.quote(kept))
    finally:
        ws1.run("rm -f /root/r.tar")


def case_root_squashed_open_dist(site):
    """Root on a workstation where /usr/dist is open to all (mode 1777):
    squashed root may write there, but what it makes belongs to nobody,
    whom every squashed root on the site can act as. The staging directory
    is not made there (it would not be root's): the distribution is
    unpacked beside root's download; nor is it saved there: the keep
    question takes its named form with the reason, and Save keeps it beside
    the download. Nothing of nobody's is left in /usr/dist."""
    ws1 = site.ws[0]
    site.server.run("chmod 1777 /srv/dist")
    try:
        ws1.run("rm -f /tmp/instarra.log")
        kept_beside_the_download(site, ws1, "what is made there would belong to another user (the file server maps "
                                            "you to another).")
        tool = ws1.run("cat /tmp/instarra.log")
        check(tool.startswith("-f /root/dist"), "the installation tool was given " + tool)
    finally:
        site.server.run("chmod 1775 /srv/dist")


def small_free(site):
    """The small export's free blocks and its block size."""
    blocks, size = site.server.run("stat -f -c '%f %S' /srv/small").split()
    return int(blocks), int(size)


def tree_on_server(site, places, top, want):
    """True when every file of the md5 listing `want` of `top` is whole in
    one of the server's directories `places`."""
    have = ""
    for place in places:
        have += site.server.run("cd %s 2> /dev/null && [ -d %s ] && find %s -type f | xargs md5sum; true" %
                                (place, top, top))
    return set(want.splitlines()) <= set(have.splitlines())


def case_small_export(site):
    """A small export at /usr/dist: an archive that does not fit goes to the
    next place; one that lies about its size (a gzip whose last member
    claims 10 KiB) is stopped within its allowance, its staging directory
    removed, and goes to the next place; both leave the export as it was."""
    ws1 = site.ws[0]
    site.mount("vers=4.2", dist="/srv/small")
    try:
        start, block_size = small_free(site)
        make_download(ws1, "alice", "/home/alice/big.tar", "big", {"f": 26000})
        ws1.run("setpriv --reuid=alice --regid=alice --init-groups sh -euc 'cd /tmp; mkdir lie; "
                "head -c 28000K /dev/urandom > lie/f; tar.real cf lie.tar lie; rm -rf lie; "
                "head -c -10240 lie.tar | gzip -1 > /home/alice/lie.tar.gz; "
                "tail -c 10240 lie.tar | gzip >> /home/alice/lie.tar.gz; rm lie.tar'")
        site.server.run("echo %d > /tmp/lowest\n(while [ ! -e /tmp/stop-watch ]; do f=$(stat -f -c %%f /srv/small); "
                        "[ $f -lt $(cat /tmp/lowest) ] && echo $f > /tmp/lowest; done; : > /tmp/watch-ended) "
                        "> /dev/null 2>&1 &" % start)
        for run, archive in (("big", "/home/alice/big.tar"), ("lie", "/home/alice/lie.tar.gz")):
            ws1.run("rm -f /tmp/instarra.log")
            start_drovel(ws1, run, "alice", archive, ["0"])
            rc, messages, out = finish_drovel(ws1, run)
            check(rc == 0 and len(messages) == 2, "%s: status %d, %s %s" % (run, rc, messages, out))
            tool = ws1.run("cat /tmp/instarra.log")
            check(tool.startswith("-f /home/alice/dist"), run + ": the installation tool was given " + tool)
            check(site.server.run("ls -A /srv/small") == "", run + ": left in the export")
        site.server.run("touch /tmp/stop-watch")
        until_true(site.server, "[ -e /tmp/watch-ended ]", "the end of the watch of the free space")
        lowest = int(site.server.run("cat /tmp/lowest"))
        check(lowest >= start - start / 1.3, "the unpack took %d of %d free blocks of %d bytes" %
              (start - lowest, start, block_size))
        check(small_free(site)[0] == start, "the export's free space is not what it was")
    finally:
        site.mount("vers=4.2")
        site.server.run("rm -rf /srv/small/* /srv/home/alice/* /tmp/stop-watch /tmp/watch-ended")


def case_many_small_files(site):
    """1,800 files of 8 KiB (15 MB) into the small export, which has room
    for them: the room test charges each what a file takes on the server's
    disk, not the mount's block (NFS's transfer size), so they are unpacked
    there, whole; nothing is left in the export afterwards."""
    ws1 = site.ws[0]
    site.mount("vers=4.2", dist="/srv/small")
    try:
        want = ws1.run("setpriv --reuid=alice --regid=alice --init-groups sh -euc 'umask 022; src=$(mktemp -d); "
                       "mkdir -p $src/many/d; cd $src/many/d; head -c 14400K /dev/urandom | split -b 8K -a 4 -; "
                       "cd $src; tar.real -cf /home/alice/many.tar many; find many -type f | sort | xargs md5sum; "
                       "cd /; rm -rf $src'")
        check(len(want.splitlines()) == 1800, "the download holds %d files" % len(want.splitlines()))
        hold(ws1, "tool")
        ws1.run("rm -f /tmp/instarra.log")
        start_drovel(ws1, "many", "alice", "/home/alice/many.tar", ["0"])
        until_true(ws1, "[ -e /tmp/instarra.log ] || [ -e /tmp/many.rc ]", "the installation tool")
        tool = ws1.run("cat /tmp/instarra.log 2> /dev/null; true")
        staging = tool.split()[1] if len(tool.split()) > 1 else ""
        out = ws1.run("cat /tmp/many.out")
        check(staging.startswith("/usr/dist/dist"), "unpacked in %r: %s" % (staging, out))
        have = site.server.run("cd /srv/small/%s && find many -type f | sort | xargs md5sum" %
                               staging[len("/usr/dist/"):])
        check(have == want, "the tree is not whole in the export")
        release(ws1, "tool")
        rc, messages, out = finish_drovel(ws1, "many")
        check(rc == 0, "status %d, %s %s" % (rc, messages, out))
        check(site.server.run("ls -A /srv/small") == "", "left in the export")
    finally:
        release(ws1, "tool")
        site.mount("vers=4.2")
        site.server.run("rm -rf /srv/small/* /srv/small/.drovel* /srv/home/alice/*")


def case_holder_workstation_gone(site):
    """A workstation that stops (its power gone) while a run there holds
    room in the small export: runs on another workstation, whose
    distribution fits only without that hold, are sent on while the server
    keeps the gone workstation's lock, and unpack in the export once it
    gives the lock back (NFSv4: after the lease); says how long that took.
    Stops ws3 for good: the last case that uses it."""
    if len(site.all) < 4:
        say("case_holder_workstation_gone: skipped: the site has no third workstation")
        return
    ws1, ws3 = site.ws[0], site.all[2]
    site.mount("vers=4.2", dist="/srv/small")
    try:
        kib = one_holds_the_room(site, ws3, "g3", ws1, "g1")
        ws3.proc.kill()  # by its pid: the workstation is gone, its lock still on the server
        ws3.proc.wait()
        site.all.remove(ws3)
        gone = time.monotonic()
        tries = []
        while True:
            ws1.run("rm -f /tmp/instarra.log")
            start_drovel(ws1, "g1", "alice", "/home/alice/g1.tar", ["0"], trace=True)
            rc, messages, out = finish_drovel(ws1, "g1")
            tool = ws1.run("cat /tmp/instarra.log 2> /dev/null; true")
            tries.append((round(time.monotonic() - gone, 1), tool.split()[1:2]))
            if tool.startswith("-f /usr/dist/dist"):
                break
            check(rc == 0 and "other runs hold " in out, "sent on but not by the hold: %d %r %s" % (rc, messages, out))
            check(time.monotonic() - gone < WAIT, "the gone workstation's hold still counts: %r" % tries)
            ws1.run("setpriv --reuid=alice --regid=alice --init-groups sh -c 'cd /home/alice && "
                    "[ -s g1.tar ] || rm -f g1.tar'")
            make_download(ws1, "alice", "/home/alice/g1.tar", "g1", {"f": kib})
        say("the gone workstation's hold stopped counting after %.1f s (tries: %r)" % (tries[-1][0], tries))
        left = site.server.run("ls -A /srv/small").split()
        check(not [n for n in left if n.startswith(".drovel-hold")], "its hold was not removed: %r" % left)
    finally:
        site.mount("vers=4.2")
        site.server.run("rm -rf /srv/small/* /srv/small/.drovel* /srv/home/alice/*")


def case_two_runs_fill_the_export(site):
    """Two runs that each fit a small export but not together, started at
    once: a run that runs out of room goes on in the next place and says
    where its files are when the save cannot complete; nothing that was
    saved is lost. (Which of them runs out, or both, is the server's.)"""
    ws1, ws2 = site.ws
    site.mount("vers=4.2", dist="/srv/small")
    try:
        want = {}
        for ws, tree in ((ws1, "fa"), (ws2, "fb")):
            want[tree] = make_download(ws, "alice", "/home/alice/%s.tar" % tree, tree, {"f": 16000})
        for ws in site.ws:
            hold(ws, "tar")
        start_drovel(ws1, "fa", "alice", "/home/alice/fa.tar", ["1", "1", "1", "1", "1"])
        start_drovel(ws2, "fb", "alice", "/home/alice/fb.tar", ["1", "1", "1", "1", "1"])
        for ws in site.ws:
            until_true(ws, "[ -e /tmp/tar-started ] || [ -e /tmp/*.rc ]", "the unpack")
        for ws in site.ws:
            release(ws, "tar")
        ends = {tree: finish_drovel(ws, tree) for ws, tree in ((ws1, "fa"), (ws2, "fb"))}
        check(not all(saved(messages) for _, messages, _ in ends.values()), "both fitted: %r" % ends)
        for tree, (rc, messages, out) in ends.items():
            if saved(messages):
                check(rc == 0 and tree_on_server(site, ["/srv/small"], tree, want[tree]),
                      "%s: saved, but not whole: %r" % (tree, messages))
                continue
            # It ran out of room: unpacked in the next place (the download's
            # folder), it says that the save did not complete and why, and
            # gives the choice back: kept where it is.
            told, kept = blocked_save_told(rc, messages)
            check(told, "%s ran out of room: %d %r %s" % (tree, rc, messages, out))
            check(tree_on_server(site, ["/srv/small", "/srv" + kept], tree, want[tree]),
                  "%s: not whole where the notice says" % tree)
    finally:
        site.mount("vers=4.2")
        site.server.run("rm -rf /srv/small/* /srv/home/alice/*")


def case_four_runs_share_the_room(site, version="vers=4.2"):
    """Four runs at once, one on each of four workstations (two on each of
    two where the site has two), into a small export that
    holds two of their distributions: two unpack there, two are sent on at
    once by the room test (to the download's folder) and none starts over;
    at the installation tool all four trees are whole where the tool is
    told they are. Each then answers Save: the two in the export save
    there by rename; the two sent on are told that the export has no room
    for their copy, with the figures, and keep theirs beside the download."""
    site.mount(version, dist="/srv/small")
    try:
        free, block_size = small_free(site)
        kib = int(free * block_size * 0.35) >> 10  # two fit, a third does not
        hosts = site.all if len(site.all) >= 4 else site.ws * 2
        runs = [(ws, "q%d" % i) for i, ws in enumerate(hosts)]
        each = {ws.name: hosts.count(ws) for ws in hosts}
        want = {}
        for ws, run in runs:
            want[run] = make_download(ws, "alice", "/home/alice/%s.tar" % run, run, {"f": kib})
        for ws in site.all:
            hold(ws, "tar")
            hold(ws, "tool")
            ws.run("rm -f /tmp/instarra.log")
        for ws, run in runs:
            start_drovel(ws, run, "alice", "/home/alice/%s.tar" % run, ["1"] * 5, trace=True)
        def both(what, condition):
            for ws in set(hosts):
                n = each[ws.name]
                status, said = ws.run("end=$(($(date +%%s) + %d)); until [ $((%s + $(ls /tmp/q*.rc 2> /dev/null | "
                                      "wc -l))) -ge %d ]; do [ $(date +%%s) -lt $end ] || break; sleep 0.2; done; "
                                      "[ $((%s + $(ls /tmp/q*.rc 2> /dev/null | wc -l))) -ge %d ] && exit; "
                                      "for p in $(pgrep -x drovel); do echo $p $(cat /proc/$p/wchan) "
                                      "$(tr '\\0' ' ' < /proc/$p/cmdline); done; ls -la /usr/dist; "
                                      "tail -n 5 /tmp/q*.out; exit 1" % (WAIT // 2, condition, n, condition, n),
                                      check=False)
                check(status == 0, "%s: %s never came: %s" % (ws.name, what, said))
        both("both runs at their unpack or ended", "$(pgrep -c -f '^/bin/sh /usr/bin/tar')")
        for ws in site.all:
            release(ws, "tar")
        both("both runs at the installation tool or ended", "$(grep -c . /tmp/instarra.log 2> /dev/null)")
        places = [line.split()[1] for ws in set(hosts) for line in ws.run("cat /tmp/instarra.log").splitlines()]
        outs = {run: ws.run("cat /tmp/%s.out" % run) for ws, run in runs}
        check(len([p for p in places if p.startswith("/usr/dist/dist")]) == 2 and
              len([p for p in places if p.startswith("/home/alice/dist")]) == 2, "unpacked in: %r; %r" % (places, outs))
        for run in want:
            served = (["/srv/small/" + p[len("/usr/dist/"):] for p in places if p.startswith("/usr/")] +
                      ["/srv" + p for p in places if p.startswith("/home/")])
            check(tree_on_server(site, served, run, want[run]),
                  "%s is not whole where its tool was told: %r" % (run, places))
        for ws in site.all:
            release(ws, "tool")
        in_export = []
        for ws, run in runs:
            rc, messages, out = finish_drovel(ws, run)
            outs[run] = out
            sent_on = out.find("First tmpdir /usr/dist didn't work")
            check(rc == 0 and out.count("comparing ") == (1 if sent_on < 0 else 2) and
                  (sent_on < 0 or ("rm -rf '/usr/dist/dist" not in out[:sent_on] and "other runs hold " in out)),
                  "%s: status %d, %r %s; all: %r" % (run, rc, messages, out, outs))
            if sent_on < 0:
                check(saved(messages) and tree_on_server(site, ["/srv/small"], run, want[run]),
                      "%s: not saved whole in the export: %r" % (run, messages))
                in_export.append(run)
                continue
            told, kept = save_without_room_told(rc, messages)
            check(told,
                  "%s: its save not told as one without room: %r %s" % (run, messages, out))
            check(tree_on_server(site, ["/srv" + kept], run, want[run]), "%s: not whole where it is kept" % run)
        left = site.server.run("ls -A /srv/small").split()
        check(sorted(left) == sorted(in_export), "left in the export: %r" % left)
    finally:
        for ws in site.all:
            release(ws, "tar")
            release(ws, "tool")
        site.mount("vers=4.2")
        site.server.run("rm -rf /srv/small/* /srv/small/.drovel* /srv/home/alice/*")


def case_four_runs_nfs3_locks(site):
    case_four_runs_share_the_room(site, "vers=3")


def save_without_room_told(rc, messages):
    """A blocked save told as one that /usr/dist has no room for, with its
    figures; and where it is kept."""
    told, kept = blocked_save_told(rc, messages)
    notice, _ = kept_after_blocked_save(messages)
    return told and "\n\nThere is not enough room in /usr/dist: it needs " in notice, kept


def case_save_meets_a_hold(site):
    """A run sent on to the home that saves into the small export while a
    run on the other workstation holds room there for its unpack (its tar
    held): the save is refused for room before it copies, with the figures
    less that hold, and kept beside its download; the holder then unpacks
    and saves there whole, without starting over."""
    ws1, ws2 = site.ws
    site.mount("vers=4.2", dist="/srv/small")
    try:
        free, block_size = small_free(site)
        kib = int(free * block_size * 0.6) >> 10  # one fits, not two
        want = {run: make_download(ws, "alice", "/home/alice/%s.tar" % run, run, {"f": kib})
                for ws, run in ((ws1, "s1"), (ws2, "s2"))}
        hold(ws1, "tar")
        start_drovel(ws1, "s1", "alice", "/home/alice/s1.tar", ["1", "1"], trace=True)
        until_true(ws1, "[ -e /tmp/tar-started ] || [ -e /tmp/s1.rc ]", "the unpack")
        start_drovel(ws2, "s2", "alice", "/home/alice/s2.tar", ["1"] * 5, trace=True)
        rc, messages, out = finish_drovel(ws2, "s2")
        told, kept = save_without_room_told(rc, messages)
        check(told and "First tmpdir /usr/dist didn't work" in out, "s2: %d %r %s" % (rc, messages, out))
        check("saving " in out and "(less the 0 other runs hold)" not in out and "/.drovel-copy-" not in out,
              "s2 did not count the hold: " + out)
        check(tree_on_server(site, ["/srv" + kept], "s2", want["s2"]), "s2 is not whole where it is kept")
        release(ws1, "tar")
        rc, messages, out = finish_drovel(ws1, "s1")
        check(rc == 0 and saved(messages) and out.count("comparing ") == 1, "s1: %d %r %s" % (rc, messages, out))
        check(tree_on_server(site, ["/srv/small"], "s1", want["s1"]), "s1 is not whole in the export")
        left = site.server.run("ls -A /srv/small").split()
        check(left == ["s1"], "left in the export: %r" % left)
    finally:
        release(ws1, "tar")
        site.mount("vers=4.2")
        site.server.run("rm -rf /srv/small/* /srv/small/.drovel* /srv/home/alice/*")


def one_holds_the_room(site, holder, run, other, other_run):
    """Makes a download on each of two workstations, of which the small
    export (mounted at /usr/dist) holds one, not two, and starts `run` on
    the holder, held at its unpack, its hold taken. The size in KiB."""
    free, block_size = small_free(site)
    kib = int(free * block_size * 0.6) >> 10
    make_download(holder, "alice", "/home/alice/%s.tar" % run, run, {"f": kib})
    make_download(other, "alice", "/home/alice/%s.tar" % other_run, other_run, {"f": kib})
    hold(holder, "tar")
    start_drovel(holder, run, "alice", "/home/alice/%s.tar" % run, ["0"])
    until_true(holder, "[ -e /tmp/tar-started ] || [ -e /tmp/%s.rc ]" % run, "the unpack")
    return kib


def case_holder_killed(site):
    """A run killed while it holds room in the small export (its tar held):
    a run on the other workstation, whose distribution fits only without
    that hold, unpacks there at once, and the left hold is removed."""
    ws1, ws2 = site.ws
    site.mount("vers=4.2", dist="/srv/small")
    try:
        one_holds_the_room(site, ws1, "k1", ws2, "k2")
        check(site.server.run("ls -A /srv/small | grep -c '^.drovel-hold-' || true").strip() == "1",
              "no hold in the export")
        # The run and its feeder (a fork of it), by their pids.
        ws1.run("kill -9 $(pgrep -x drovel)")
        until_true(ws1, "! pgrep -x drovel > /dev/null", "the end of the killed run")
        begun = time.monotonic()
        ws2.run("rm -f /tmp/instarra.log")
        start_drovel(ws2, "k2", "alice", "/home/alice/k2.tar", ["0"], trace=True)
        until_true(ws2, "[ -e /tmp/instarra.log ] || [ -e /tmp/k2.rc ]", "the installation tool")
        took = time.monotonic() - begun
        tool = ws2.run("cat /tmp/instarra.log 2> /dev/null; true")
        rc, messages, out = finish_drovel(ws2, "k2")
        say("after a killed holder the next run reached its tool in %.1f s" % took)
        check(tool.startswith("-f /usr/dist/dist") and rc == 0, "status %d, %r %s %s" % (rc, messages, tool, out))
        check("other runs hold" not in out, "the killed run's hold still counted: " + out)
        left = site.server.run("ls -A /srv/small").split()
        check(not [n for n in left if n.startswith(".drovel")], "left in the export: %r" % left)
    finally:
        release(ws1, "tar")
        site.mount("vers=4.2")
        site.server.run("rm -rf /srv/small/* /srv/small/.drovel* /srv/home/alice/*")


def case_export_filled_during_save(site):
    """A save that copies into a small export, filled by another
    workstation while it copies: nothing of the save is left half-made in
    the export, the notice says where the files are, and they are whole
    there; the other workstation's file stays as it was."""
    ws1, ws2 = site.ws
    site.mount("vers=4.2", dist="/srv/small")
    try:
        want = make_download(ws1, "alice", "/home/alice/late.tar", "late", {"f": 9000, "g": 3000})
        # Too full at the start: the unpack goes to the download's folder.
        ws2.run("setpriv --reuid=bob --regid=bob --init-groups sh -c 'head -c 20M /dev/zero > /usr/dist/filler'")
        hold(ws1, "tool")
        hold(ws1, "cp")
        ws1.run("rm -f /tmp/instarra.log")
        start_drovel(ws1, "late", "alice", "/home/alice/late.tar", ["1", "1", "1", "1", "1"])
        until_true(ws1, "[ -e /tmp/instarra.log ] || [ -e /tmp/late.rc ]", "the installation tool")
        ws2.run("setpriv --reuid=bob --regid=bob --init-groups rm /usr/dist/filler")  # room again for the save
        release(ws1, "tool")
        until_true(ws1, "[ -e /tmp/cp-started ] || [ -e /tmp/late.rc ]", "the copy of the save")
        ws2.run("setpriv --reuid=bob --regid=bob --init-groups sh -c 'head -c 30M /dev/zero > /usr/dist/filler; "
                "sync' > /dev/null 2>&1; true")
        filler = site.server.run("stat -c '%U %s' /srv/small/filler")
        release(ws1, "cp")
        rc, messages, out = finish_drovel(ws1, "late")
        told, kept = blocked_save_told(rc, messages)
        check(told, "status %d, %r %s" % (rc, messages, out))
        check(tree_on_server(site, ["/srv/small", "/srv" + kept], "late", want), "not whole where the notice says")
        left = site.server.run("ls -A /srv/small").split()
        check(all(n in ("filler", "late") for n in left), "left in the export: %r" % left)
        check(site.server.run("stat -c '%U %s' /srv/small/filler") == filler, "the other workstation's file changed")
    finally:
        release(ws1, "cp")
        release(ws1, "tool")
        site.mount("vers=4.2")
        site.server.run("rm -rf /srv/small/* /srv/home/alice/*")


def server_down(site, ws, what):
    """Stops the NFS server, lets the held `what` go on, waits until the
    run waits for the server (hard mount: a process of it in D state), and
    starts the server again."""
    site.server.run("rpc.nfsd 0")
    release(ws, what)
    until_true(ws, "for p in $(pgrep -x 'drovel|tar.real|mv|cp.real|rm'); do "
               "grep -q '^State:.*D' /proc/$p/status && exit 0; done; false", "the run waiting for the server")
    site.server.run("rpc.nfsd 8")


def case_server_restarted(site):
    """The server restarted during an unpack and during a save (hard
    mount): each run goes on and ends as it would have; the trees are whole
    on the server's disk and the downloads emptied."""
    ws1 = site.ws[0]
    want = make_download(ws1, "alice", "/home/alice/r1.tar", "r1", {"f": 6000, "d/g": 2000})
    hold(ws1, "tar")
    start_drovel(ws1, "r1", "alice", "/home/alice/r1.tar", ["1", "1"])
    until_true(ws1, "[ -e /tmp/tar-started ] || [ -e /tmp/r1.rc ]", "the unpack")
    server_down(site, ws1, "tar")
    want2 = make_download(ws1, "alice", "/home/alice/r2.tar", "r2", {"f": 3000})
    hold(ws1, "tool")
    ws1.run("rm -f /tmp/instarra.log")
    start_drovel(ws1, "r2", "alice", "/home/alice/r2.tar", ["1", "1"])
    until_true(ws1, "[ -e /tmp/instarra.log ] || [ -e /tmp/r2.rc ]", "the installation tool")
    server_down(site, ws1, "tool")
    for run, tree, listing in (("r1", "r1", want), ("r2", "r2", want2)):
        rc, messages, out = finish_drovel(ws1, run)
        check(rc == 0 and saved(messages), "%s: status %d, %r %s" % (run, rc, messages, out))
        check(server_listing(site.server, tree) == listing, tree + " is not whole on the server")
        check(site.server.run("stat -c %s /srv/home/alice/" + tree + ".tar").strip() == "0",
              tree + ".tar was not emptied on the server")
    site.server.run("rm -rf /srv/dist/* /srv/home/alice/*")


def remove_held_open(site, holder):
    """Starts a run whose tool waits, opens a file of the staging directory
    on `holder` while the tool runs, then lets the run go on to "Remove";
    returns the run's end, the staging path on the server, and a function
    that lets the holder go."""
    ws1 = site.ws[0]
    make_download(ws1, "alice", "/home/alice/held.tar", "held", {"big": 800, "small": 4})
    hold(ws1, "tool")
    ws1.run("rm -f /tmp/instarra.log")
    start_drovel(ws1, "h", "alice", "/home/alice/held.tar", ["0", "1"])
    until_true(ws1, "[ -e /tmp/instarra.log ] || [ -e /tmp/h.rc ]", "the installation tool")
    staging = ws1.run("cat /tmp/instarra.log").split()[1]
    check(staging.startswith("/usr/dist/dist"), "the staging directory is " + staging)
    holder.run("touch /tmp/hold-open\n"
               "setpriv --reuid=bob --regid=bob --init-groups sh -c 'exec 3< %s/held/big; "
               "while [ -e /tmp/hold-open ]; do sleep 0.1; done' > /dev/null 2>&1 &" % staging)
    until_true(holder, "ls -l /proc/*/fd 2> /dev/null | grep -q '%s/held/big'" % staging, "the file held open")
    release(ws1, "tool")
    end = finish_drovel(ws1, "h")
    return end, "/srv/dist/" + staging[len("/usr/dist/"):], lambda: holder.run("rm -f /tmp/hold-open")


def case_remove_held_elsewhere(site):
    """Remove of a distribution whose file another workstation holds open:
    the server removes it all; the holder keeps what it had open."""
    (rc, messages, out), staging, let_go = remove_held_open(site, site.ws[1])
    try:
        check(rc == 0 and len(messages) == 2, "status %d, %s %s" % (rc, messages, out))
        left = site.server.run("ls -A /srv/dist")
        check(left == "", "left on the server: " + left)
    finally:
        let_go()
    site.server.run("rm -rf /srv/dist/* /srv/home/alice/*")


def case_remove_held_here(site):
    """Remove of a distribution whose file a process on the same
    workstation holds open: the client keeps that file as .nfsXXXX until it
    is closed, so not all could be removed, and the notice says so; once
    the file is closed only the empty directories stay."""
    ws1 = site.ws[0]
    (rc, messages, out), staging, let_go = remove_held_open(site, ws1)
    try:
        say("remove with the file held here: status %d, %r" % (rc, messages))
        check(rc == 1 and messages[-1].startswith("Not all of /usr/dist/dist"),
              "status %d, %s %s" % (rc, messages, out))
        left = site.server.run("cd %s && find . | sort" % staging)
        entries = left.split()
        check(len(entries) == 3 and entries[:2] == [".", "./held"] and entries[2].startswith("./held/.nfs"),
              "left on the server: " + left)
    finally:
        let_go()
    until_true(site.server, "[ -z \"$(find %s -type f)\" ]" % staging, "the .nfs file gone when closed")
    site.server.run("rm -rf /srv/dist/* /srv/home/alice/*")


CASES = [case_different_downloads, case_same_download, case_small_export, case_many_small_files,
         case_four_runs_share_the_room, case_four_runs_nfs3_locks, case_save_meets_a_hold, case_holder_killed,
         case_two_runs_fill_the_export, case_root_squashed, case_root_squashed_open_dist, case_remove_held_elsewhere,
         case_remove_held_here, case_nfs3_locks, case_nfs3_nolock, case_server_restarted,
         case_export_filled_during_save, case_holder_workstation_gone]


def main():
    if len(sys.argv) < 2:
        say("usage: tests/site/run DEBDIR [CASE...]")
        return 2
    debdir = os.path.abspath(sys.argv[1])
    chosen = sys.argv[2:]
    if os.geteuid() != 0:
        skip("the site needs root (debootstrap, tap devices in a network namespace of its own)")
    for program in ("qemu-system-x86_64", "debootstrap", "mke2fs", "unshare", "ip"):
        if not shutil.which(program):
            skip(program + " is not installed")
    if not os.path.exists("/dev/net/tun"):
        skip("no /dev/net/tun for the guests' tap devices")
    image = os.environ.get("DROVEL_SITE_IMAGE")
    if not image:
        cache = cache_dir()
        os.makedirs(cache, exist_ok=True)
        image = site_image(cache, debdir)
        # The guests' network: a bridge in a network namespace of the run's own.
        env = dict(os.environ, DROVEL_SITE_IMAGE=image)
        command = [sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:]
        inner = subprocess.Popen(["unshare", "--net", "--"] + command, env=env)
        signal.signal(signal.SIGTERM, lambda *_: inner.terminate())
        return inner.wait()
    sh("ip", "link", "set", "lo", "up")
    sh("ip", "link", "add", "sitebr", "type", "bridge")
    sh("ip", "link", "set", "sitebr", "up")
    work = tempfile.mkdtemp(prefix="drovel-site-", dir=os.environ.get("TMPDIR", "/tmp"))

    def stopped(*_):
        # Stopped from outside: the guests end now, by their pids (a case's
        # own clean-up may wait on a guest that no longer answers).
        for guest in STARTED:
            if guest.proc.poll() is None:
                guest.proc.kill()
        shutil.rmtree(work, ignore_errors=True)
        os._exit(1)
    signal.signal(signal.SIGTERM, stopped)
    failed = []
    started = time.monotonic()
    site = None
    try:
        try:
            site = Site(image, work)
        except RuntimeError as e:
            skip("the site's guests cannot run here: %s" % e)
        except AssertionError as e:
            say("FAIL the site could not be set up: %s" % e)
            return 1
        say("site: server and %d workstations up after %.0f s" % (len(site.all), time.monotonic() - started))
        for case in CASES:
            if chosen and case.__name__ not in chosen:
                continue
            begun = time.monotonic()
            try:
                case(site)
                say("ok   %s (%.0f s)" % (case.__name__, time.monotonic() - begun))
            except AssertionError as e:
                failed.append(case.__name__)
                say("FAIL %s: %s\n%s" % (case.__name__, e, site.server_state()))
            except (RuntimeError, OSError) as e:
                failed.append(case.__name__)
                first = e.__context__  # what failed before a guest stopped answering on the way out
                say("FAIL %s, and the site with it: %s%s" % (case.__name__, e, "\nafter: %s" % first if first else ""))
                break
        else:
            resets = site.nic_resets()
            if resets:
                say("site: network cards reset after they stopped sending:\n" + resets)
    finally:
        if site:
            site.stop()
        shutil.rmtree(work, ignore_errors=True)
    say("site: %d cases failed, %.0f s in all" % (len(failed), time.monotonic() - started))
    return 1 if failed else 0

