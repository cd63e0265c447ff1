.model small
.stack 100h
.data
msg db 'Hello', 0dh, 0ah, "$"
count dw 10
.code
main proc
    mov ax, @data
    mov ds, ax
    mov cx, [count]
next:
    lea dx, msg
    int 21h
    loop next
    ret
main endp
end main
