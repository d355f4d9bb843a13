; higher-order.lisp: functions that take functions, written in the language.
; A function is handed over as a lambda form or as a quoted name; the
; primitives, such as +, are names only and are always handed over quoted.

(define (map f l) (if (= l nil) nil (cons (f (car l)) (map f (cdr l)))))
(define (filter keep l) (cond ((= l nil) nil) ((keep (car l)) (cons (car l) (filter keep (cdr l)))) (#t (filter keep (cdr l)))))
(define (foldl f acc l) (if (= l nil) acc (foldl f (f acc (car l)) (cdr l))))
(define (foldr f l end) (if (= l nil) end (f (car l) (foldr f (cdr l) end))))
(define (range a b) (if (< b a) nil (cons a (range (+ a 1) b))))

(define (square x) (* x x))
(map (quote square) (range 1 10))
(map (lambda (x) (+ x 100)) (range 1 5))
(filter (lambda (x) (< 50 x)) (map (quote square) (range 1 10)))
(foldl (quote +) 0 (range 1 100))
(foldl (quote *) 1 (range 1 10))

; foldr with cons rebuilds the list; with a lambda it can count or reverse.
(foldr (quote cons) (range 1 5) nil)
(foldr (lambda (x n) (+ n 1)) (range 1 7) 0)
(foldl (lambda (acc x) (cons x acc)) nil (range 1 5))

; A function applied twice, and n times.
(define (twice f x) (f (f x)))
(twice (quote square) 3)
(define (repeat f n x) (if (= n 0) x (repeat f (- n 1) (f x))))
(repeat (lambda (x) (* x 2)) 10 1)

; Whether every or some element passes a test.
(define (every test l) (cond ((= l nil) #t) ((test (car l)) (every test (cdr l))) (#t #f)))
(define (some test l) (cond ((= l nil) #f) ((test (car l)) #t) (#t (some test (cdr l)))))
(every (lambda (x) (< 0 x)) (range 1 10))
(some (lambda (x) (= x 7)) (range 1 5))
