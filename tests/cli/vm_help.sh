#!/usr/bin/env bash
# Help of the vm family: vm itself has no action and prints its help.
source "$(dirname "$0")/common.sh"

out=$("$NOLK" vm 2>&1) || fail "vm without a sub-command should succeed"
expect_contains "nolk vm - LinuxKit VM management
Manage LinuxKit virtual machines.

LinuxKit VMs are lightweight, immutable VMs built from YAML templates.
They run using qemu or hyperkit depending on your system.

Commands:
  run        Run a VM from image or template
  ps         List running VMs
  stop       Stop a running VM
  logs       View VM logs
  exec       Execute command in VM
  templates  Manage LinuxKit templates
" "$out"
expect_contains "   run         Run a LinuxKit image or template 
   ps          List running VMs 
   stop        Stop a running VM 
   logs        View VM logs 
   exec        Execute a command in a VM 
   templates   Manage LinuxKit templates 
" "$out"

out=$("$NOLK" vm templates --help 2>&1)
expect_contains "Examples:
  nolk vm templates                  # List available templates
  nolk vm templates show nolk-dev    # Show template content
  nolk vm templates vars server-php  # Show template variables" "$out"
expect_contains "   show   Display template content 
   vars   Show template variables " "$out"

out=$("$NOLK" vm ps --help 2>&1)
expect_contains "Lists all VMs. By default, only shows running VMs.

Examples:
  nolk vm ps
  nolk vm ps -a" "$out"
expect_contains "  -a
    	Show all containers (including stopped)" "$out"
out=$("$NOLK" vm logs --help 2>&1)
expect_contains "  -f
    	Follow log output" "$out"

finish
