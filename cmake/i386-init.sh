#!/bin/busybox sh
# /init of the emulated i386 machine (the kernel runs it from the initramfs): mounts
# what Wine needs, runs the job (/job/guest.sh), whose report goes to the second serial
# port, and powers off whatever happens.
export PATH=/usr/bin:/bin:/usr/sbin:/sbin:/bb
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
stty -F /dev/ttyS1 raw -echo 2>/dev/null
echo "i386 machine up: $(uname -m), $(grep -c ^processor /proc/cpuinfo) cpu(s), $(awk '/MemTotal/ {print $2 " kB"}' /proc/meminfo)"
sh /job/guest.sh >/dev/ttyS1 2>&1
sync
poweroff -f
