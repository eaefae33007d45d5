#!/usr/bin/env bash
# A throw-away one-node Slurm cluster on this machine, for trying castrel-submit and for its test:
# munged, slurmctld and slurmd on localhost, run as root, with every file (key, socket, slurm.conf, state,
# logs) in one folder of their own and their own ports, so that nothing of a real installation is touched.
#
#   slurm-one-node.sh start DIR [CPUS]   starts the three daemons; prints "export SLURM_CONF=DIR/slurm.conf"
#   slurm-one-node.sh stop DIR           stops the daemons started in DIR and removes DIR
#
# Needs the Debian packages slurm-wlm and munge. Exit status 0 when the node is up (or stopped), 1 otherwise;
# on a failed start the daemons' logs are printed and everything started is stopped again.
set -uo pipefail

usage() { echo "usage: $0 start DIR [CPUS] | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
action="$1"; dir="$2"; cpus="${3:-2}"

stop_daemons() {
  local d="$1" name pid
  for name in slurmd slurmctld munged; do
    [ -f "$d/$name.pid" ] || continue
    pid="$(cat "$d/$name.pid" 2>/dev/null)"
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

fail_start() {
  echo "slurm-one-node: $1" >&2
  for log in "$dir"/munged.log "$dir"/slurmctld.log "$dir"/slurmd.log; do
    [ -f "$log" ] && { echo "--- $log (last lines)" >&2; tail -n 15 "$log" >&2; }
  done
  stop_daemons "$dir"
  exit 1
}

case "$action" in
stop)
  stop_daemons "$dir"
  rm -rf "$dir"
  exit 0 ;;
start) ;;
*) usage ;;
esac

for tool in munged slurmctld slurmd sinfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "slurm-one-node: $tool is not installed (Debian packages slurm-wlm, munge)" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "slurm-one-node: the daemons must run as root here" >&2; exit 1; }

mkdir -p "$dir" && dir="$(cd "$dir" && pwd)"
mkdir -p "$dir/state" "$dir/spool" && chmod 700 "$dir"
node="$(hostname -s)"
memory_mib=$(( $(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / 1024 - 512 ))

# munge: a fresh key and a socket of its own.
dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 status=none && chmod 400 "$dir/munge.key"
munged --force --key-file="$dir/munge.key" --socket="$dir/munge.socket" --pid-file="$dir/munged.pid" \
  --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" || fail_start "munged did not start"

cat > "$dir/slurm.conf" <<CONF
ClusterName=castrel-try
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU_Memory
JobAcctGatherType=jobacct_gather/linux
JobAcctGatherFrequency=task=1
JobAcctGatherParams=OverMemoryKill
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SchedulerType=sched/backfill
SchedulerParameters=sched_interval=2
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory_mib State=UNKNOWN
PartitionName=try Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$dir/slurm.conf"

slurmctld -f "$SLURM_CONF" -i || fail_start "slurmctld did not start"
slurmd -f "$SLURM_CONF" -N "$node" || fail_start "slurmd did not start"

# Wait until the node takes jobs.
for _ in $(seq 60); do
  state="$(sinfo -h -N -n "$node" -o %t 2>/dev/null)"
  case "$state" in idle|mix|alloc) echo "export SLURM_CONF=$SLURM_CONF"; exit 0 ;; esac
  sleep 0.5
done
fail_start "the node $node did not become idle (state: ${state:-none})"
